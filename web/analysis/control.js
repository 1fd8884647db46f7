// The analysis controller of the "KataGo解析" pane, published as RoveAnalysisControl: it starts
// and stops the analysis slot's engine through its GTP bridge, checks that it is a usable KataGo,
// polls it, runs analyses (control-run.js), keeps their results per position and saves and opens
// archives (control-archive.js). The display reads `view()` on every "rove-analysis-update".
import { Bridge } from "./bridge.js";
import { EngineSettings } from "./engines.js";
import { BUNDLED_ID } from "./engine-store.js";
import {
  $, S, addLog, analyzing, api, dropPreview, emit, hasRoute, isRemote, markProgress, messageOf, newId, rawCall,
} from "./control-state.js";
import { build, render, renderLog, setNotice, showStatus } from "./control-ui.js";
import {
  cancel, contextMatches, endLive, follow, forgetAnalyses, handleResult, positionChanged, recordReplaced,
  renderPosition, selectedRules, startAnalysis, startLive,
} from "./control-run.js";
import { openArchive, saveArchive } from "./control-archive.js";

const POLL_MS = 50;
const HANDSHAKE_NOTE_MS = 180000;
const ERROR_LOG_LINES = 20;
const AUTOSTART_KEY = "rove-bundled-autostarted";
const TUNING = /tuning|autotun|building.*(engine|plan)|(engine|plan).*building|compiling.*(kernel|model)/i;
const NOT_TUNING = /skip|not |no |disabled|loaded|finished|completed/i;

const MSG_NOT_KATAGO = "選択したエンジンは接続確認用です。解析にはKataGoを選択してください。";
const MSG_NO_ANALYSIS = "このエンジンの解析には未対応です。KataGoを選択してください。";

const bridge = Bridge(rawCall);
api.bridge = bridge;
api.render = render;
api.renderLog = renderLog;
api.renderPosition = renderPosition;
// A phone page may show no settings form: it starts the PC's registration, which is KataGo.
const hasForm = () => Boolean($("engine-kind"));
api.allowsAnalysis = () => !hasForm() || EngineSettings.allowsAnalysis();
api.formName = () => $("engine-name")?.value.trim() || "";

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
function engineError(message, { fresh = false } = {}) {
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
api.engineError = engineError;

/** Editing the settings form dismisses a shown error and the errors of this engine run. */
function dismissError() {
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

function startPolling() {
  stopPolling();
  S.polling = setInterval(poll, POLL_MS);
}

function stopPolling() {
  if (S.polling !== null) clearInterval(S.polling);
  S.polling = null;
}

const baseName = (path) => String(path ?? "").split(/[\\/]/).pop();

/** Sends "start" with the form's registration (a phone without the form asks for the PC's). */
async function startRegistration() {
  if (isRemote() && !hasForm()) {
    const reply = await bridge.call("start", {});
    const registration = { kind: "katago", exe: "", model: "", config: "", workdir: "", extraArgs: [] };
    return { registration, name: "PCのエンジン", reply };
  }
  return EngineSettings.startChosen({ remote: isRemote() });
}

/** Starts the form's registration; a running engine is stopped first. */
async function start({ auto = false } = {}) {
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
  S.startupName = isRemote() ? "PCのエンジン" : api.formName() || baseName($("engine-exe")?.value.trim());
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
    if (!S.running) bridge.call("stop", {}).catch((e) => addLog(messageOf(e)));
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
  startPolling();
  const id = newId();
  S.handshake = { id, time: Date.now() };
  bridge.call("send", { id, action: "query_version" }).catch((e) => {
    if (epoch === S.engineEpoch) engineError(messageOf(e));
  });
  render();
  emit("state");
}

/** Stops the engine of the analysis slot and everything that runs on it. */
async function stop({ user = true } = {}) {
  if (user) S.touched = true;
  S.begun = true;
  markProgress("interrupted");
  S.engineEpoch += 1;
  S.requestedScope = null;
  endLive();
  dropPreview();
  S.active = null;
  S.stopping = null;
  S.handshake = null;
  stopPolling();
  S.pendingCalls += 1;
  render();
  try {
    await bridge.call("stop", {});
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

async function poll() {
  if (S.pollBusy) return;
  S.pollBusy = true;
  const epoch = S.engineEpoch;
  try {
    if (S.startupPhase === "starting" || S.startupPhase === "tuning") {
      S.noticeElapsed = `経過 ${Math.floor((Date.now() - S.startupAt) / 1000)}秒`;
    }
    let reply;
    try {
      reply = await bridge.call("poll", {});
    } catch (e) {
      if (epoch !== S.engineEpoch) return;
      const message = "接続エラー：" + messageOf(e);
      addLog(message);
      S.ready = false;
      engineError(message);
      forgetAnalyses();
      emit("state");
      return;
    }
    if (epoch !== S.engineEpoch) return;
    for (const event of Array.isArray(reply?.events) ? reply.events : []) {
      handleEvent(event);
      if (epoch !== S.engineEpoch) return;
    }
    if (S.active) emit("poll");
    S.running = reply?.running !== false;
    if (!S.running) {
      markProgress("interrupted");
      S.ready = false;
      forgetAnalyses();
      S.handshake = null;
      if (S.startupPhase !== "error") setPhase("idle", "エンジン停止", "「起動・接続」で起動してください。");
      stopPolling();
      emit("state");
    } else if (S.handshake && Date.now() - S.handshake.time > HANDSHAKE_NOTE_MS) {
      showStatus("モデル読込みが続いています。接続ログを確認してください。中止するには「エンジン終了」を押してください。");
      S.handshake.time = Date.now();
    }
  } finally {
    S.pollBusy = false;
    render();
  }
}

/** Space, "解析を開始" or "全局解析を開始" without a ready engine: start it and remember the wish. */
function requestAnalysis(scope) {
  if (!api.allowsAnalysis()) {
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

function toggleLive() {
  if (S.pendingCalls > 0) return;
  if (analyzing()) cancel();
  else requestAnalysis("live");
}

function blockedTarget(target) {
  if (!(target instanceof Element)) return false;
  if (target.closest("input, textarea, select, [contenteditable=''], [contenteditable='true'], dialog")) return true;
  return target.isContentEditable;
}

const dialogOpen = () => Boolean(globalThis.RoveDialogs?.busy) || Boolean(document.querySelector("dialog[open]"));
let spaceTaken = false;

function spaceKey(event) {
  if (event.key !== " " && event.code !== "Space") return false;
  if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return false;
  return !blockedTarget(event.target) && !dialogOpen();
}

function onKeyDown(event) {
  if (event.defaultPrevented || !spaceKey(event)) return;
  event.preventDefault();
  spaceTaken = true;
  if (event.repeat) return;
  toggleLive();
}

function onKeyUp(event) {
  if (!spaceTaken || (event.key !== " " && event.code !== "Space")) return;
  spaceTaken = false;
  event.preventDefault();
}

function pressShade() {
  const lock = $("board-lock");
  if (lock?.checked) $("edit")?.click();
  document.querySelector('#tool-table .tool-button[data-tool="DD"]')?.click();
}

/** Sends "stop" without waiting: the page is going away (or, on a phone, hidden). */
function stopNow() {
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
function autoStart() {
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

function wire() {
  $("engine-connect").addEventListener("click", () => start());
  $("engine-disconnect").addEventListener("click", () => {
    if (S.running && S.pendingCalls === 0) stop();
  });
  $("analyze-live").addEventListener("click", toggleLive);
  $("analyze-all").addEventListener("click", () => {
    if (S.pendingCalls > 0 || analyzing()) return;
    requestAnalysis("all");
  });
  $("analysis-rules").addEventListener("change", () => {
    if (S.live) follow();
    render();
    emit("context");
  });
  $("analysis-region").addEventListener("change", () => {
    if (analyzing()) cancel();
    render();
    emit("context");
  });
  for (const id of ["analysis-seconds", "analysis-pv-length", "analysis-custom"]) $(id).addEventListener("change", render);
  $("analysis-shade").addEventListener("click", pressShade);
  $("analysis-save").addEventListener("click", () => saveArchive());
  const file = $("analysis-file");
  $("analysis-open").addEventListener("click", () => {
    if (!analyzing() && S.pendingCalls === 0) file.click();
  });
  file.addEventListener("change", async () => {
    const chosen = file.files?.[0];
    file.value = "";
    if (chosen) await openArchive(chosen);
  });
  window.addEventListener("rove-position-change", positionChanged);
  window.addEventListener("rove-record-replaced", recordReplaced);
  window.addEventListener("workspace-layout", autoStart);
  window.addEventListener("keydown", onKeyDown);
  window.addEventListener("keyup", onKeyUp);
  globalThis.RoveDialogs?.addExitCheck?.(() => analyzing() || (S.unsaved && S.results.size > 0));
  window.addEventListener("beforeunload", (event) => {
    if (globalThis.zelvoHost || !(analyzing() || (S.unsaved && S.results.size > 0))) return;
    event.preventDefault();
    event.returnValue = "";
  });
  // A minimised desktop window counts as hidden in the web view, so the desktop stops only when the
  // page really goes away; on a phone a hidden page stops the PC's engine.
  window.addEventListener("pagehide", stopNow);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden" && isRemote()) stopNow();
  });
}

function view() {
  const a = S.active;
  return {
    context: S.context ? { ...S.context } : null,
    results: new Map(S.results),
    matches: contextMatches(),
    rules: selectedRules(),
    live: S.live,
    analyzing: analyzing(),
    active: a ? {
      index: a.index, id: a.id, plan: a.plan, cursor: a.cursor, seconds: a.infinite ? 0 : a.seconds,
      infinite: a.infinite, started: a.started, scope: a.scope, diagram: a.diagram,
    } : null,
    progress: S.progress ? { ...S.progress } : null,
  };
}

async function suspend() {
  dropPreview();
  await stop({ user: false });
  emit("state");
}

export const RoveAnalysisControl = Object.freeze({
  suspend,
  rawCall,
  profiles: () => EngineSettings.profiles(),
  config: () => EngineSettings.config(),
  view,
  showStatus: (text) => showStatus(text, true),
});

function init() {
  const pane = $("pane-analysis");
  if (!pane) return;
  build(pane);
  EngineSettings.setHooks({
    call: (action, payload) => bridge.call(action, payload),
    showError: (message) => engineError(message, { fresh: true }),
    dismissError,
    log: (line) => addLog(line),
  });
  wire();
  render();
  positionChanged();
  EngineSettings.init().then(() => {
    const shipped = EngineSettings.bundled();
    if (shipped?.missing.length && !S.errorShown) {
      engineError(`同梱エンジンのファイルが不足しています：${shipped.missing.join("、")}。ZIPをすべて展開してください。`);
    }
    autoStart();
  });
}

globalThis.RoveAnalysisControl = RoveAnalysisControl;
if (typeof document !== "undefined") init();
