// The analysis controller's shared state and the small helpers its parts use. The parts
// (control.js: engine and polling; control-run.js: analyses and results; control-archive.js:
// archives; control-ui.js: the pane) meet here and call each other through `api`.

export const LOG_LIMIT = 120;

export const S = {
  running: false,
  ready: false,
  engineMeta: null,
  handshake: null, // {id, time}
  context: null, // {snapshot, rules, region, engine, created, analysisRun, timing}
  results: new Map(),
  active: null, // {snapshot, plan, index, cursor, id, seconds, infinite, started, scope, diagram, region}
  stopping: null,
  live: false,
  liveTarget: null,
  followVersion: 0,
  followTimer: null,
  followQueue: Promise.resolve(),
  unsaved: false,
  pendingCalls: 0,
  engineEpoch: 0,
  dismissedRunEpoch: -1,
  requestedScope: null,
  startupPhase: "idle",
  startupAt: 0,
  startupName: "",
  logs: [],
  progress: null, // {state, done, total}
  registration: null,
  polling: null,
  pollBusy: false,
  errorShown: false,
  touched: false, // the user started or stopped an engine in this launch
  begun: false, // an engine was started or stopped since the page loaded
  noticeTitle: "エンジン未接続",
  noticeMessage: "設定を選んで「起動・接続」を押してください。",
  noticeDetail: "",
  noticeElapsed: "",
  activeTooltip: "",
  lastRules: undefined, // the RU rules last seen on the record
};

/** Filled by the parts at load: render, engineError, showStatus, dismissError, … */
export const api = {};

export const $ = (id) => document.getElementById(id);

export function messageOf(e) {
  if (e instanceof Error) return e.message;
  if (e && typeof e.message === "string") return e.message;
  return String(e);
}

/** "rove-" + the time in base 36 + "-" + up to eight random base-36 characters. */
export function newId() {
  const random = Math.random().toString(36).slice(2, 10);
  return `rove-${Date.now().toString(36)}-${random}`;
}

export function emit(reason) {
  window.dispatchEvent(new CustomEvent("rove-analysis-update", { detail: { reason } }));
}

export const isRemote = () => Boolean(globalThis.RoveRemote);
export const hasRoute = () => Boolean(globalThis.RoveRemote || globalThis.zelvoHost);

/** One Engine request: through the phone adapter, else the desktop host; neither → rejects. */
export async function rawCall(action, payload = {}) {
  const remote = globalThis.RoveRemote;
  try {
    if (remote && typeof remote.call === "function") return await remote.call(action, payload);
    const host = globalThis.zelvoHost;
    if (host && typeof host.invoke === "function") return await host.invoke("engine_call", { action, payload });
  } catch (e) {
    throw new Error(messageOf(e));
  }
  throw new Error("エンジンを操作できません。");
}

export function addLog(line) {
  const text = String(line);
  S.logs.push(text);
  if (S.logs.length > LOG_LIMIT) S.logs.splice(0, S.logs.length - LOG_LIMIT);
  // Drawn once per change of the pane, not per line: a flooding engine sends thousands per poll.
  S.logDirty = true;
}

/** Whether an analysis is active or continuous analysis is on. */
export const analyzing = () => Boolean(S.active) || S.live;

export function markProgress(state) {
  if (S.progress && S.progress.state === "running") S.progress.state = state;
}

export function dropPreview() {
  try {
    globalThis.Vennor?.clearAnalysisPreview?.();
  } catch { /* the editor may refuse while busy; the display drops its own state */ }
}
