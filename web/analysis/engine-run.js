// Whole-line analysis on KataGo's analysis engine (the "batch" engine slot): one JSON query asks
// for every planned position of the line at once (`analyzeTurns`), KataGo searches several of
// them in parallel, and each finished position comes back as its own result line, in the result
// shape the display already takes. No DOM access, so the module also loads in Node.

export const VISIT_CHOICES = [50, 100, 200, 500, 1000];
export const BATCH_SLOT = "batch";
const POLL_MS = 50;
// Between runs the engine is only watched for its exit: each poll costs the page and the host
// processor time that the searches of the engines on the same cores would use.
const IDLE_POLL_MS = 1000;
const READY_TIMEOUT_MS = 120000;

export const MSG_ENGINE_ENDED = "解析エンジンが終了しました。終わった局面の結果は残しています。";
export const MSG_REFUSED = "解析エンジンが問い合わせを受け付けませんでした：";
export const MSG_NO_START = "解析エンジンを起動できません：";
export const MSG_NOT_READY = "解析エンジンが応答しません。";

/**
 * The one query of a whole-line plan (positions of one line without a reset, as `plan(…, true)`
 * makes them) and the planned step of each turn number. `seconds` keeps its meaning (at most that
 * much search per position); `visits` instead gives every position that many visits.
 */
export function wholeLineQuery(planned, { id, seconds = null, visits = null, pvLength = 20 }) {
  const last = planned[planned.length - 1].request;
  const steps = new Map();
  for (const step of planned) steps.set(step.request.moves.length, step);
  const query = {
    id,
    boardXSize: last.boardXSize,
    boardYSize: last.boardYSize,
    initialStones: last.initialStones,
    initialPlayer: last.initialPlayer,
    moves: last.moves,
    komi: last.komi,
    rules: last.rules,
    analyzeTurns: [...steps.keys()],
    includeOwnership: false,
  };
  const settings = { analysisPVLen: pvLength };
  if (visits !== null) {
    query.maxVisits = visits;
  } else {
    query.maxVisits = 1000000000;
    Object.assign(settings, { maxTime: seconds, maxPlayouts: 1000000000 });
  }
  query.overrideSettings = settings;
  return { query, steps };
}

/** The last standard-error line before an exit, as the reason a start failed. */
function reasonOf(logs) {
  const lines = logs.filter((l) => l.trim() !== "" && !/^-+$/.test(l.trim()));
  const what = lines.filter((l) => /what\(\)|error|could not|cannot/i.test(l));
  return (what.length ? what[what.length - 1] : lines[lines.length - 1] ?? "").replace(/^\s*what\(\):\s*/, "");
}

/**
 * A run on the batch slot. `call(action, payload)` is the raw Engine request route (the payload
 * gets the slot's "session"); `log(text)` receives the engine's standard-error lines and notes.
 */
export function createEngineRun({ call, log = () => {}, timers = {} }) {
  const setTimer = timers.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = timers.clearTimeout || ((t) => clearTimeout(t));
  const slotCall = (action, payload = {}) => call(action, { ...payload, session: BATCH_SLOT });
  let started = null; // the registration text the engine was started with
  let refused = null; // {key, reason} of the registration it could not start with
  let poller = null;
  let handlers = null; // the line handler of the current phase
  let counter = 0;
  const logs = [];

  async function pollOnce(current) {
    current.timer = null;
    let reply;
    try {
      reply = await slotCall("poll");
    } catch (e) {
      if (poller === current) handlers?.failure(e instanceof Error ? e.message : String(e));
      return;
    }
    if (poller !== current) return;
    for (const event of reply.events ?? []) {
      if (event.type === "json") {
        let line;
        try {
          line = JSON.parse(event.line);
        } catch {
          log(event.line);
          continue;
        }
        handlers?.line(line);
      } else if (event.type === "log") {
        logs.push(event.message);
        if (logs.length > 50) logs.shift();
        log(event.message);
      } else if (event.type === "exit") {
        started = null;
        stopPolling();
        handlers?.exit(event.message);
      }
      if (poller !== current) return;
    }
    current.timer = setTimer(() => pollOnce(current), handlers ? POLL_MS : IDLE_POLL_MS);
  }

  function startPolling() {
    if (poller) {
      // An idle wait is cut short when a phase begins (a poll under way reschedules itself).
      if (poller.timer !== null) {
        clearTimer(poller.timer);
        const current = poller;
        current.timer = setTimer(() => pollOnce(current), 0);
      }
      return;
    }
    const current = { timer: null };
    poller = current;
    current.timer = setTimer(() => pollOnce(current), 0);
  }

  function stopPolling() {
    if (poller?.timer !== null && poller?.timer !== undefined) clearTimer(poller.timer);
    poller = null;
  }

  /**
   * Starts the analysis engine for `registration` unless it already runs for it, and waits until it
   * answers. Resolves {ok: true} or {ok: false, reason} (the engine cannot start: fall back to GTP).
   */
  async function ensure(registration) {
    const key = JSON.stringify(registration);
    if (started === key) return { ok: true };
    // A registration the analysis engine refused is not tried again at every run.
    if (refused?.key === key) return { ok: false, reason: refused.reason };
    logs.length = 0;
    stopPolling();
    try {
      await slotCall("start", { ...registration, analysisEngine: true });
    } catch (e) {
      return { ok: false, reason: e instanceof Error ? e.message : String(e) };
    }
    const id = `ready-${++counter}`;
    const ready = new Promise((resolve) => {
      const timer = setTimer(() => resolve({ ok: false, reason: MSG_NOT_READY }), READY_TIMEOUT_MS);
      const end = (result) => {
        clearTimer(timer);
        handlers = null;
        resolve(result);
      };
      handlers = {
        line: (line) => {
          if (line.id === id) end(line.error ? { ok: false, reason: line.error } : { ok: true });
        },
        exit: (message) => end({ ok: false, reason: reasonOf(logs) || message }),
        failure: (message) => end({ ok: false, reason: message }),
      };
    });
    startPolling();
    // A write to an engine that is already ending fails (a broken pipe): its exit, which comes
    // with the reason on standard error, is waited for a little longer.
    const waiting = handlers;
    slotCall("send", { queries: [{ id, action: "query_version" }] }).catch((e) => {
      const message = e instanceof Error ? e.message : String(e);
      setTimer(() => handlers === waiting && waiting.failure(message), 5000);
    });
    const result = await ready;
    if (result.ok) started = key;
    else {
      refused = { key, reason: result.reason };
      stopEngine();
    }
    return result;
  }

  /**
   * Analyses a whole-line plan. `on.result(step, line)` gets each finished position (KataGo's
   * result line), `on.warning(text)` a warning about the query, and the run ends with exactly one
   * of `on.done({answered, empty})`, `on.failed(message)` (results already given are kept) or
   * nothing after `stop()`. Returns the run's handle {id, stop()}.
   */
  function analyse(planned, options, on) {
    const id = `batch-${Date.now()}-${++counter}`;
    const { query, steps } = wholeLineQuery(planned, { ...options, id });
    const open = new Set(steps.keys());
    let finished = false;
    let empty = 0;
    const finish = (fn, ...args) => {
      if (finished) return;
      finished = true;
      handlers = null;
      fn(...args);
    };
    handlers = {
      line: (line) => {
        if (line.id !== id) {
          // An answer to a query no longer asked for (an earlier run's, a terminate's ack).
          // The turns of a stopped query answer "noResults" as expected; anything else is noted.
          if (!line.action && line.noResults !== true) log(`古い問い合わせへの応答を無視しました：${JSON.stringify(line).slice(0, 200)}`);
          return;
        }
        if (typeof line.error === "string") return finish(on.failed, MSG_REFUSED + line.error);
        if (typeof line.warning === "string") return on.warning(line.warning);
        const step = steps.get(line.turnNumber);
        if (!step || !open.has(line.turnNumber) || line.isDuringSearch === true) return;
        open.delete(line.turnNumber);
        if (line.noResults === true || !line.rootInfo) empty += 1;
        else {
          try {
            on.result(step, line);
          } catch (e) {
            return finish(on.failed, e instanceof Error ? e.message : String(e));
          }
        }
        if (open.size === 0) finish(on.done, { answered: steps.size - empty, empty });
      },
      exit: (message) => finish(on.failed, `${MSG_ENGINE_ENDED}（${message}）`),
      failure: (message) => finish(on.failed, message),
    };
    startPolling();
    slotCall("send", { queries: [query] }).catch((e) => finish(on.failed, e instanceof Error ? e.message : String(e)));
    return {
      id,
      query,
      stop() {
        if (finished) return;
        finished = true;
        handlers = null;
        slotCall("send", { queries: [{ id: `stop-${++counter}`, action: "terminate", terminateId: id }] })
          .catch((e) => log(e instanceof Error ? e.message : String(e)));
      },
    };
  }

  function stopEngine() {
    stopPolling();
    handlers = null;
    started = null;
    return slotCall("stop").catch(() => {});
  }

  return { ensure, analyse, stop: stopEngine, get running() { return started !== null; } };
}
