// One engine slot as its user sees it: the GTP bridge over the Engine request route, and the poll
// that brings the engine's output every 50 ms. The analysis controller holds one on the analysis
// slot; each match engine holds one on the "black" or "white" slot. No DOM access, so the module
// also loads in Node.
import { Bridge } from "./bridge.js";

export const POLL_MS = 50;

/**
 * A session. `call(action, payload)` → a promise of the Engine request's reply (the desktop host or
 * the phone's route); `slot` names the engine slot ("black", "white"; null: the analysis slot);
 * `timers` (tests only) replaces setTimeout/clearTimeout.
 */
export function createEngineSession({ call, slot = null, timers = {} }) {
  const setTimer = timers.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = timers.clearTimeout || ((t) => clearTimeout(t));
  const route = slot === null ? call : (action, payload) => call(action, { ...(payload ?? {}), session: slot });
  const bridge = Bridge(route, timers);
  let loop = null; // {handlers, timer, busy}

  /**
   * One poll: its reply (the engine's events, output lines already matched to their commands) goes to
   * `handlers.reply`, a failing poll to `handlers.failure`; either answering false ends the polling.
   */
  async function pollOnce(current) {
    current.timer = null;
    const began = Date.now();
    let go;
    try {
      const reply = await bridge.call("poll", {});
      if (loop !== current) return;
      go = current.handlers.reply(reply);
    } catch (error) {
      if (loop !== current) return;
      go = current.handlers.failure(error);
    }
    if (loop !== current) return;
    if (go === false) {
      loop = null;
      return;
    }
    // Every 50 ms from the start of the previous poll, never two at once.
    current.timer = setTimer(() => pollOnce(current), Math.max(0, POLL_MS - (Date.now() - began)));
  }

  /** Starts polling with `handlers` {reply(reply), failure(error)}; a running poll loop is replaced. */
  function startPolling(handlers) {
    stopPolling();
    const current = { handlers, timer: null };
    loop = current;
    current.timer = setTimer(() => pollOnce(current), POLL_MS);
  }

  function stopPolling() {
    if (loop?.timer !== null && loop?.timer !== undefined) clearTimer(loop.timer);
    loop = null;
  }

  return {
    slot,
    /** An Engine request through the bridge: "start", "stop", "send" (a query), "poll", "pick", … */
    call: (action, payload) => bridge.call(action, payload),
    /** Sends GTP command texts; a promise of their answers, in order. */
    commands: (list) => bridge.commands(list),
    /** Forgets every pending command and query (they fail with the stop message). */
    reset: () => bridge.reset(),
    startPolling,
    stopPolling,
    get polling() { return loop !== null; },
  };
}
