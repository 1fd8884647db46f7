// Analyses of the controller: starting one (a position or the whole line), the position follower of
// continuous analysis, cancelling, and storing results per position under the result context.
import { RoveAnalysis } from "./records.js";
import {
  $, S, addLog, analyzing, dropPreview, emit, isRemote, links, markFinished, markProgress, messageOf, newId,
} from "./control-state.js";
import { contextMatches, factsOf, peek, regionOf, sameEngine, sameRegion, selectedRules } from "./control-context.js";
import { engine } from "./control-session.js";
import { clearResults, hasResults, lineNumbers, storeResult } from "./control-results.js";
import { render, showStatus } from "./control-ui.js";
import { batchPossible, runBatch } from "./engine-run-control.js";

const FOLLOW_DELAY = 120;
const PHONE_SECONDS = 60;


function selectedSeconds() {
  const choice = $("analysis-seconds").value;
  const seconds = choice === "custom" ? Number($("analysis-custom").value) : Number(choice);
  return Number.isFinite(seconds) ? Math.round(seconds * 10) / 10 : NaN;
}

/** A fixed number of visits per position ("v100" choices), else null. */
function selectedVisits() {
  const choice = $("analysis-seconds").value;
  return choice.startsWith("v") ? Number(choice.slice(1)) : null;
}

const selectedPvLength = () => Number($("analysis-pv-length").value) || 20;

/**
 * The result context's snapshot for the editor's `snapshot`: its record and line, the position where
 * the results began as long as the line reaches it.
 */
function followed(snapshot) {
  const index = Math.min(S.context.snapshot.index, (snapshot.path ?? []).length);
  return { ...snapshot, index: Number.isInteger(index) ? index : snapshot.index };
}

export function endLive() {
  S.live = false;
  S.liveTarget = null;
  S.followVersion += 1;
  clearTimeout(S.followTimer);
  S.followTimer = null;
}

function terminate(id) {
  if (!id) return;
  engine.call("send", { id: newId(), action: "terminate", terminateId: id }).catch((e) => addLog(messageOf(e)));
}

/**
 * Starts an analysis of the shown position ("live", "current") or of the whole line ("all").
 * `follow` marks a follow-up of continuous analysis. Resolves true when a query was sent.
 */
export async function startAnalysis(scope, follow = false) {
  const supported = S.engineMeta?.supportsAnalysis !== false;
  if (!S.ready || !supported || S.active || S.pendingCalls > 0) return false;
  S.stopping = null;
  const all = scope === "all";
  let snapshot;
  let planned;
  let region;
  const rules = selectedRules();
  const infinite = !all && !isRemote();
  const visits = all ? selectedVisits() : null;
  const seconds = visits ? null : all ? selectedSeconds() : infinite ? null : PHONE_SECONDS;
  const pvLength = selectedPvLength();
  try {
    snapshot = links.editor.analysisSnapshot();
    region = regionOf(snapshot);
    planned = RoveAnalysis.plan(snapshot, rules, visits ?? { seconds: seconds ?? 1, infinite, pvLength, region }, all);
    if (visits) for (const p of planned) p.request.analysisPVLen = pvLength;
  } catch (e) {
    showStatus(messageOf(e), true);
    if (S.live) endLive();
    render();
    emit("state");
    return false;
  }
  const engine = S.engineMeta;
  const ctx = S.context;
  // Results belong to their positions, so another line or an edited record keeps them; other rules,
  // another region or another engine begin a new result context.
  const same = ctx && ctx.rules === rules && sameRegion(ctx.region, region) && sameEngine(ctx.engine, engine);
  // Unsaved results are only replaced with the user's consent.
  if (!follow && S.unsaved && hasResults() && (!same || all)) {
    const version = S.followVersion;
    const ok = await links.dialogs.confirm("保存していない解析結果を、新しい解析で置き換えますか？",
      { title: "解析結果の置き換え", accept: "置き換える" });
    if (!ok || version !== S.followVersion || !S.ready || S.active || S.pendingCalls > 0) return false;
  }
  if (!same || all) {
    clearResults();
    S.unsaved = false;
  }
  if (!same) {
    S.context = { snapshot, rules, region, engine, created: new Date().toISOString(), analysisRun: null, timing: null };
  } else {
    S.context.snapshot = followed(snapshot);
  }
  const runScope = follow ? "live" : scope;
  S.context.analysisRun = { scope: runScope, seconds, infinite, pvLength, started: new Date().toISOString() };
  S.context.timing = visits ? { mode: "visits", visits, pvLength } : { mode: infinite ? "infinite" : "seconds", seconds, pvLength };
  if (visits) S.context.analysisRun.visits = visits;
  const numbers = lineNumbers(snapshot);
  S.active = {
    snapshot, plan: planned, index: planned[0].index, cursor: 0, id: null, seconds, infinite, visits, pvLength,
    started: Date.now(), scope: runScope, diagram: planned[0].reset === true, region,
  };
  // The run's positions, to count only those whose results the record still holds.
  S.progress = all
    ? { state: "running", done: 0, total: planned.length, numbers: planned.map((p) => numbers[p.index]), finished: [] }
    : S.progress;
  if (region) showStatus(`領域制限中：${region.length}交点とパス。評価値は全局の評価です。`);
  else if (S.active.diagram) showStatus("配置図として解析します。配置変更以前のコウ履歴・アゲハマは解析に含まれません。");
  else if (!S.live) showStatus("");
  const active = S.active;
  if (all && batchPossible()) runBatch(active, () => S.active === active && sendQuery());
  else sendQuery();
  render();
  emit("context");
  emit("state");
  return true;
}

function sendQuery() {
  const active = S.active;
  const step = active.plan[active.cursor];
  active.index = step.index;
  active.id = newId();
  engine.call("send", { id: active.id, ...step.request }).catch((e) => {
    if (S.active !== active) return;
    showStatus(messageOf(e), true);
    S.active = null;
    if (S.live) endLive();
    render();
    emit("state");
  });
}

/** Turns continuous analysis on (engine ready) and follows the shown position at once. */
export function startLive() {
  S.live = true;
  S.liveTarget = null;
  follow(true);
}

/** Moves continuous analysis to the shown position: one start, 120 ms after the last change. */
export function follow(force = false) {
  if (!S.live) return;
  let key;
  try {
    const snapshot = peek();
    key = JSON.stringify([factsOf(snapshot).identity, snapshot.index, selectedRules(), regionOf(snapshot)]);
  } catch (e) {
    showStatus(messageOf(e), true);
    endLive();
    render();
    emit("state");
    return;
  }
  if (key === S.liveTarget && !force) return;
  S.liveTarget = key;
  const version = ++S.followVersion;
  dropPreview();
  const old = S.active;
  S.active = null;
  if (old?.id) {
    S.followQueue = S.followQueue
      .then(() => engine.call("send", { id: newId(), action: "terminate", terminateId: old.id }))
      .catch((e) => addLog(messageOf(e)));
  }
  clearTimeout(S.followTimer);
  S.followTimer = setTimeout(() => {
    S.followTimer = null;
    S.followQueue = S.followQueue.then(async () => {
      if (!S.live || !S.ready || version !== S.followVersion) return;
      await startAnalysis("live", true);
    }).catch((e) => {
      showStatus(messageOf(e), true);
      endLive();
      render();
      emit("state");
    });
  }, FOLLOW_DELAY);
  render();
  emit("state");
}

/** Stops the running analysis; its last reports are still stored. */
export function cancel() {
  markProgress("stopped");
  endLive();
  const active = S.active;
  S.active = null;
  if (active?.batch) active.batch.stop();
  else if (active) {
    S.stopping = active;
    terminate(active.id);
  }
  render();
  emit("state");
}

/** Forgets the analyses (the engine stopped or failed); an unfinished run is interrupted. */
export function forgetAnalyses({ stopping = false } = {}) {
  markProgress("interrupted");
  endLive();
  S.active?.batch?.stop();
  S.active = null;
  if (stopping) S.stopping = null;
}

function store(analysis, data) {
  const step = analysis.plan[analysis.cursor];
  const size = analysis.snapshot.size;
  const item = {
    index: step.index, move: step.move, turn: step.turn, reset: step.reset,
    result: RoveAnalysis.normalizedResult(data, size), queryId: data.id, seconds: analysis.seconds,
    time: new Date().toISOString(),
  };
  storeResult(analysis.snapshot, item);
  S.unsaved = true;
  emit("result");
}

function analysisError(message, record) {
  markProgress("interrupted");
  showStatus("解析エラー：" + message, true);
  addLog(JSON.stringify(record));
  endLive();
  S.active = null;
  render();
  emit("state");
}

/** A result record of an analysis query (not the handshake's). */
export function handleResult(data) {
  const stopping = S.stopping;
  if (stopping && data.id === stopping.id) {
    if (data.rootInfo) {
      try {
        store(stopping, data);
      } catch (e) {
        addLog(messageOf(e));
      }
    }
    if (data.isDuringSearch === false) S.stopping = null;
    render();
    return;
  }
  const active = S.active;
  if (!active || data.id !== active.id) return;
  if (typeof data.error === "string") {
    // Every report of this position was refused: it fails alone, and a whole-line run goes on.
    if (data.invalid === true && active.scope === "all") {
      addLog(`局面 ${active.index}：${data.error}`);
      nextPosition(active);
    } else {
      analysisError(data.error, data);
    }
    return;
  }
  if (typeof data.warning === "string") {
    addLog("注意：" + data.warning);
    showStatus("KataGoの注意：" + data.warning);
  }
  if (!data.rootInfo) return;
  try {
    store(active, data);
  } catch (e) {
    analysisError(messageOf(e), data);
    return;
  }
  if (data.isDuringSearch !== false) return;
  nextPosition(active);
}

/** The position at the cursor is done: the next query, or the end of the analysis. */
function nextPosition(active) {
  if (active.scope === "all") markFinished(S.progress?.numbers[active.cursor]);
  active.cursor += 1;
  if (active.cursor < active.plan.length) {
    sendQuery();
    emit("state");
    return;
  }
  if (active.scope === "all" && S.progress) S.progress.state = "done";
  const elapsed = ((Date.now() - active.started) / 1000).toFixed(1);
  const head = S.live ? "連続解析：次の着手・手順移動を待っています。 " : "解析完了：";
  showStatus(`${head}${active.plan.length} ／ ${elapsed}秒。結果を保存できます。`);
  S.active = null;
  render();
  emit("state");
  if (S.live) follow();
}

/** A different record is open: everything of the old one goes. */
export function recordReplaced() {
  const forgotten = S.active ?? S.stopping;
  endLive();
  S.active = null;
  S.stopping = null;
  S.context = null;
  clearResults();
  S.unsaved = false;
  S.progress = null;
  forgotten?.batch?.stop();
  if (forgotten?.id && S.running) terminate(forgotten.id);
  render();
  emit("context");
}

/** The shown position changed: follow it, or cancel an infinite analysis left behind. */
export function positionChanged() {
  let snapshot;
  try {
    snapshot = peek();
  } catch {
    return;
  }
  const facts = factsOf(snapshot);
  if (facts.ruText !== S.lastRules) {
    S.lastRules = facts.ruText;
    if (facts.rules && !analyzing()) $("analysis-rules").value = facts.rules;
  }
  if (S.live) follow();
  else if (S.active?.infinite) {
    const a = S.active.snapshot;
    if (snapshot.index !== a.index || facts.identity !== factsOf(a).identity) cancel();
  }
  if (S.context && contextMatches(snapshot)) S.context.snapshot = followed(snapshot);
  render();
}
