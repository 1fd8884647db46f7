// The analysis slot's engine: starting the chosen registration, the start-up check that it is a
// usable KataGo, the poll's events, stopping it, its errors, and the shipped engine's automatic start.
import { EngineSettings } from "./engines.js";
import { BUNDLED_ID } from "./engine-store.js";
import {
  $, S, addLog, analyzing, dropPreview, emit, hasRoute, isRemote, markProgress, messageOf, newId, rawCall,
} from "./control-state.js";
import { engine } from "./control-session.js";
import { allowsAnalysis, formName, hasForm, render, renderLog, setNotice, showStatus } from "./control-ui.js";
import { cancel, endLive, forgetAnalyses, handleResult, startAnalysis, startLive } from "./control-run.js";
import { stopBatchEngine } from "./engine-run-control.js";

const HANDSHAKE_NOTE_MS = 180000;
const ERROR_LOG_LINES = 20;
const AUTOSTART_KEY = "rove-bundled-autostarted";
const TUNING = /tuning|autotun|building.*(engine|plan)|(engine|plan).*building|compiling.*(kernel|model)/i;
const NOT_TUNING = /skip|not |no |disabled|loaded|finished|completed/i;

export const MSG_NOT_KATAGO = "選択したエンジンは接続確認用です。解析にはKataGoを選択してください。";
const MSG_NO_ANALYSIS = "このエンジンの解析には未対応です。KataGoを選択してください。";

function setPhase(phase, title, message) {
  S.startupPhase = phase;
  setNotice(title, message);
}

function hideErrorBox() {
  for (const id of ["engine-error-box", "engine-error"]) {
    const box = $(id);
    if (box) {
      box.hidden = true;
      box.textContent = "";
    }
  }
  S.errorShown = false;
}

/** Shows an engine failure: error box with the log's tail, status line, and (not ready) the error state. */
export function engineError(message, { fresh = false } = {}) {
  const text = String(message);
  // Errors of an engine run whose error the user dismissed stay quiet; a new failure of the form's
  // own actions (a file choice, the shipped engine's check) is always shown.
  if (!fresh && S.dismissedRunEpoch === S.engineEpoch) return;
  S.requestedScope = null;
  markProgress("interrupted");
  if (!S.ready) {
    setPhase("error", "起動・接続エラー", "下のエラー内容と接続ログを確認してください。");
    S.noticeDetail = text;
  }
  const box = $("engine-error-box");
  box.textContent = text + "\n\n" + S.logs.slice(-ERROR_LOG_LINES).join("\n");
  box.hidden = false;
  // The settings form shows the message too, where the file choices and the registration are.
  const own = $("engine-error");
  if (own) {
    own.textContent = text;
    own.hidden = false;
  }
  $("engine-log-box").open = true;
  S.errorShown = true;
  showStatus(text, true);
  render();
  emit("state");
}

/** Editing the settings form dismisses a shown error and the errors of this engine run. */
export function dismissError() {
  if (!S.errorShown) return;
  hideErrorBox();
  S.logs = [];
  renderLog();
  S.dismissedRunEpoch = S.engineEpoch;
  showStatus("");
  if (S.startupPhase === "error") {
    if (S.ready) setPhase("ready", "起動中", "");
    else setPhase("idle", "エンジン停止", "「起動・接続」で再び起動できます。");
  }
  render();
}

const baseName = (path) => String(path ?? "").split(/[\\/]/).pop();

/** Sends "start" with the form's registration (a phone without the form asks for the PC's). */
async function startRegistration() {
  if (isRemote() && !hasForm()) {
    const reply = await engine.call("start", {});
    const registration = { kind: "katago", exe: "", model: "", config: "", workdir: "", extraArgs: [] };
    return { registration, name: "PCのエンジン", reply };
  }
  return EngineSettings.startChosen({ remote: isRemote() });
}

/** Starts the form's registration; a running engine is stopped first. */
export async function start({ auto = false } = {}) {
  if (S.pendingCalls > 0) return;
  if (!auto) S.touched = true;
  if (S.running || S.handshake) {
    const wish = S.requestedScope;
    await stop({ user: !auto });
    S.requestedScope = wish;
    if (S.pendingCalls > 0) return;
  }
  S.begun = true;
  S.engineEpoch += 1;
  const epoch = S.engineEpoch;
  showStatus("");
  hideErrorBox();
  S.logs = [];
  renderLog();
  S.startupName = isRemote() ? "PCのエンジン" : formName() || baseName($("engine-exe")?.value.trim());
  S.activeTooltip = "";
  S.startupAt = Date.now();
  setPhase("starting", "エンジンを起動しています",
    "モデルを読み込み、準備しています。CUDA・TensorRT等の初回起動ではチューニングに数分以上かかる場合があります。しばらくお待ちください。");
  S.pendingCalls += 1;
  render();
  let started;
  try {
    started = await startRegistration();
  } catch (e) {
    S.pendingCalls -= 1;
    if (epoch !== S.engineEpoch) return;
    const message = messageOf(e);
    addLog(message);
    engineError(message);
    return;
  }
  S.pendingCalls -= 1;
  if (epoch !== S.engineEpoch) {
    // Stopped while the start was under way: the new process must not stay behind.
    if (!S.running) engine.call("stop", {}).catch((e) => addLog(messageOf(e)));
    render();
    return;
  }
  const { registration, name, reply } = started;
  S.registration = registration;
  S.running = true;
  S.ready = false;
  S.engineMeta = reply && typeof reply.meta === "object" && reply.meta !== null ? { ...reply.meta } : {};
  S.startupName = isRemote() ? (typeof S.engineMeta.engine === "string" && S.engineMeta.engine) || "PCのエンジン" : name;
  S.activeTooltip = registration.exe
    ? `実行ファイル：${registration.exe}\nモデル：${registration.model}\n設定：${registration.config || "標準設定"}` : "";
  engine.startPolling(pollHandlers);
  const id = newId();
  S.handshake = { id, time: Date.now() };
  engine.call("send", { id, action: "query_version" }).catch((e) => {
    if (epoch === S.engineEpoch) engineError(messageOf(e));
  });
  render();
  emit("state");
}

/** Stops the engine of the analysis slot and everything that runs on it. */
export async function stop({ user = true } = {}) {
  if (user) S.touched = true;
  S.begun = true;
  markProgress("interrupted");
  S.engineEpoch += 1;
  S.requestedScope = null;
  endLive();
  dropPreview();
  S.active?.batch?.stop();
  stopBatchEngine();
  S.active = null;
  S.stopping = null;
  S.handshake = null;
  engine.stopPolling();
  S.pendingCalls += 1;
  render();
  try {
    await engine.call("stop", {});
  } catch (e) {
    addLog(messageOf(e));
  } finally {
    S.pendingCalls -= 1;
  }
  S.running = false;
  S.ready = false;
  setPhase("idle", "エンジン停止", "「起動・接続」で再び起動できます。");
  render();
  emit("state");
}

function tuningLine(line) {
  if (S.startupPhase !== "starting" && S.startupPhase !== "tuning") return;
  if (!TUNING.test(line) || NOT_TUNING.test(line)) return;
  const elapsed = S.noticeElapsed;
  setPhase("tuning", "ただいまチューニング中です",
    "エンジンの最適化・初期化を行っています。しばらくお待ちください。初回は数分以上かかることがあります。");
  S.noticeElapsed = elapsed;
}

function handshakeResult(data) {
  S.handshake = null;
  if (typeof data.error === "string") {
    addLog(data.error);
    engineError(data.error);
    return;
  }
  if (typeof data.version !== "string") return;
  const supports = data.supportsAnalysis !== false;
  S.ready = true;
  S.engineMeta = { ...S.engineMeta, version: data.version, supportsAnalysis: supports };
  setPhase("ready", supports ? "起動完了・解析できます" : "GTP接続完了（解析未対応）", `${S.startupName} ／ ${data.version}`);
  if (!supports) showStatus("GTP接続を確認しました。このエンジンの解析・対局にはまだ対応していません。");
  const wish = S.requestedScope;
  S.requestedScope = null;
  render();
  emit("state");
  if (wish === "all") startAnalysis("all");
  else if (wish === "live") {
    if (supports) startLive();
    else showStatus(MSG_NO_ANALYSIS, true);
  }
}

function handleEvent(event) {
  if (!event || typeof event !== "object") return;
  if (event.type === "log") {
    const line = String(event.message ?? "");
    addLog(line);
    tuningLine(line);
  } else if (event.type === "exit") {
    const message = String(event.message ?? "エンジンが終了しました。");
    addLog(message);
    S.ready = false;
    engineError(message);
    forgetAnalyses();
    emit("state");
  } else if (event.type === "result" && event.data && typeof event.data === "object") {
    if (S.handshake && event.data.id === S.handshake.id) handshakeResult(event.data);
    else handleResult(event.data);
  }
}

/** The elapsed time of a start, shown while the engine loads or tunes itself. */
function noteElapsed() {
  if (S.startupPhase === "starting" || S.startupPhase === "tuning") {
    S.noticeElapsed = `経過 ${Math.floor((Date.now() - S.startupAt) / 1000)}秒`;
  }
}

/** One poll's reply: the engine's events, then whether it still runs. Answers whether to poll on. */
function polled(reply) {
  const epoch = S.engineEpoch;
  try {
    noteElapsed();
    for (const event of Array.isArray(reply?.events) ? reply.events : []) {
      handleEvent(event);
      if (epoch !== S.engineEpoch) return true;
    }
    // The progress line of a run on the analysis engine (whose results come through their own
    // slot) is redrawn four times a second, not at every poll of this one.
    if (S.active && (!S.active.batch || Date.now() - S.batchPollDrawn >= 250)) {
      if (S.active.batch) S.batchPollDrawn = Date.now();
      emit("poll");
    }
    S.running = reply?.running !== false;
    if (!S.running) {
      markProgress("interrupted");
      S.ready = false;
      forgetAnalyses();
      S.handshake = null;
      if (S.startupPhase !== "error") setPhase("idle", "エンジン停止", "「起動・接続」で起動してください。");
      emit("state");
      return false;
    }
    if (S.handshake && Date.now() - S.handshake.time > HANDSHAKE_NOTE_MS) {
      showStatus("モデル読込みが続いています。接続ログを確認してください。中止するには「エンジン終了」を押してください。");
      S.handshake.time = Date.now();
    }
    return true;
  } finally {
    render();
  }
}

/** A poll that failed: the connection is reported and the analyses are forgotten; polling goes on. */
function pollFailed(e) {
  noteElapsed();
  const message = "接続エラー：" + messageOf(e);
  addLog(message);
  S.ready = false;
  engineError(message);
  forgetAnalyses();
  emit("state");
  render();
  return true;
}

const pollHandlers = { reply: polled, failure: pollFailed };

/** Space, "解析を開始" or "全局解析を開始" without a ready engine: start it and remember the wish. */
export function requestAnalysis(scope) {
  if (!allowsAnalysis()) {
    showStatus(MSG_NOT_KATAGO, true);
    return;
  }
  if (S.ready) {
    if (S.engineMeta?.supportsAnalysis === false) showStatus(MSG_NO_ANALYSIS, true);
    else if (scope === "all") startAnalysis("all");
    else startLive();
    return;
  }
  S.requestedScope = scope;
  if (!S.running && !S.handshake && S.pendingCalls === 0) start();
  else render();
}

export function toggleLive() {
  if (S.pendingCalls > 0) return;
  if (analyzing()) cancel();
  else requestAnalysis("live");
}

/** Sends "stop" without waiting: the page is going away (or, on a phone, hidden). */
export function stopNow() {
  if (!S.running && !S.handshake && S.pendingCalls === 0) return;
  rawCall("stop", {}).catch(() => {});
}

function fillShipped(entry, name) {
  const fields = { exe: entry.exe, model: entry.model, config: entry.config, workdir: "", extraArgs: "" };
  for (const [k, v] of Object.entries(fields)) {
    const input = $(`engine-${k}`);
    if (input) input.value = v ?? "";
  }
  const nameField = $("engine-name");
  if (nameField) nameField.value = name;
}

let autoStarted = false;

/** Starts the shipped engine by itself, once per launch, while the user has not touched engines. */
export function autoStart() {
  const shipped = EngineSettings.bundled();
  if (!shipped || shipped.missing.length > 0 || !shipped.entry?.exe) return;
  if (autoStarted || S.touched || S.running || S.pendingCalls > 0 || EngineSettings.pending > 0 || !hasRoute()) return;
  try {
    if (sessionStorage.getItem(AUTOSTART_KEY) === "1") return;
    sessionStorage.setItem(AUTOSTART_KEY, "1");
  } catch { /* without session storage the page-level flag still holds */ }
  autoStarted = true;
  const listed = EngineSettings.profiles().some((e) => e.id === BUNDLED_ID);
  if (listed) EngineSettings.select(BUNDLED_ID, { quiet: true });
  fillShipped(shipped.entry, shipped.entry.name || EngineSettings.BUNDLED_NAME);
  start({ auto: true });
}
