// The analysis controller's shared state, the links the page's start-up hands it, and the small
// helpers its parts use (control-engine.js: the engine; control-run.js: analyses and results;
// control-results.js: results per position; control-context.js: whether they apply to the rules
// and region in force; control-archive.js: archives;
// control-ui.js: the pane; control-keys.js: the Space key).
import { messageOf } from "../core/errors.js";
import { desktopHost } from "../formats/save.js";

export { messageOf };

export const LOG_LIMIT = 120;

export const S = {
  running: false,
  ready: false,
  engineMeta: null,
  handshake: null, // {id, time}
  context: null, // {snapshot, rules, region, engine, created, analysisRun, timing}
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
  // {state, done, total, numbers, finished}: the numbers of the run's positions in plan order, and
  // those of its finished positions in the order they finished (the analysis engine's come in any).
  progress: null,
  registration: null,
  batchPollDrawn: 0, // when a poll last redrew the progress of a run on the analysis engine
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

/**
 * What the page's start-up hands the controller: the editor's bridge object, the dialogs
 * ({confirm}), and the phone's route to the PC's engine (null on the desktop and in a plain browser).
 */
export const links = { editor: null, dialogs: null, remote: null };

export const $ = (id) => document.getElementById(id);

/** "rove-" + the time in base 36 + "-" + up to eight random base-36 characters. */
export function newId() {
  const random = Math.random().toString(36).slice(2, 10);
  return `rove-${Date.now().toString(36)}-${random}`;
}

export function emit(reason) {
  window.dispatchEvent(new CustomEvent("rove-analysis-update", { detail: { reason } }));
}

export const isRemote = () => links.remote !== null;
export const hasRoute = () => isRemote() || desktopHost() !== null;

/** One Engine request: through the phone adapter, else the desktop host; neither → rejects. */
export async function rawCall(action, payload = {}) {
  const remote = links.remote;
  const host = desktopHost();
  try {
    if (remote) return await remote.call(action, payload);
    if (host) return await host.invoke("engine_call", { action, payload });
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

/** Position `number` of the running whole-game run is finished. */
export function markFinished(number) {
  const p = S.progress;
  if (!p || p.state !== "running" || number === undefined) return;
  p.finished.push(number);
  p.done = p.finished.length;
}

export function dropPreview() {
  try {
    links.editor?.clearAnalysisPreview();
  } catch { /* the editor may refuse while busy; the display drops its own state */ }
}
