// One match engine: a KataGo process in the "black" or "white" engine slot, its GTP bridge and its
// 50 ms poll. The first failure its polling sees (the engine's exit, a failing poll) is kept as
// the worker's error and reported in place of whatever the failure dropped.
// No DOM access, so the module also loads in Node.
import { Bridge } from "../analysis/bridge.js";

export const POLL_MS = 50;
export const NOT_KATAGO = "KataGo専用です。選択したエンジン：";
export const MISSING_COMMAND = "必要なGTP命令がありません：";
export const STARTED = " 起動完了";
const REQUIRED = ["kata-genmove_analyze", "kata-set-param", "kata-set-rules", "set_position"];

const messageOf = (e) => (e instanceof Error ? e.message : typeof e?.message === "string" ? e.message : String(e));

/**
 * A worker for `slot` ("black" or "white"). options: call(action, payload) → a promise of the Engine
 * request's reply (the route to the host or the analysis controller), log(line), timers (tests:
 * {setTimeout, clearTimeout}).
 */
export function createWorker(slot, { call, log = () => {}, timers = {} }) {
  const setTimer = timers.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = timers.clearTimeout || ((t) => clearTimeout(t));
  const bridge = Bridge((action, payload) => call(action, { ...(payload ?? {}), session: slot }), timers);
  let error = null;
  let timer = null;
  let polling = false;
  let stopped = false;

  function keep(message) {
    if (error === null) error = message;
    bridge.reset();
  }

  async function pollOnce() {
    timer = null;
    if (stopped) return;
    try {
      const reply = await bridge.call("poll", {});
      for (const event of Array.isArray(reply?.events) ? reply.events : []) {
        if (event?.type === "exit") {
          const message = String(event.message ?? "");
          log(message);
          keep(message);
        } else if (event?.type === "log") {
          log(String(event.message ?? ""));
        }
      }
    } catch (e) {
      if (stopped) return;
      keep(messageOf(e));
    }
    // An engine that is gone sends nothing more; the error stays for the next command.
    if (!stopped && error === null) timer = setTimer(pollOnce, POLL_MS);
  }

  function startPolling() {
    if (polling) return;
    polling = true;
    timer = setTimer(pollOnce, POLL_MS);
  }

  /** Sends `list` through the bridge; resolves with the answers in order. */
  async function command(list) {
    if (error !== null) throw new Error(error);
    try {
      return await bridge.commands(list);
    } catch (e) {
      throw new Error(error ?? messageOf(e));
    }
  }

  /** Starts the engine for matches and checks that it is a KataGo with the commands a match needs. */
  async function start(registration) {
    await bridge.call("start", { ...registration, matchMode: true });
    startPolling();
    const [name, commands] = await command(["name", "list_commands"]);
    if (!/katago/i.test(name)) throw new Error(NOT_KATAGO + name.trim());
    const list = commands.split(/\s+/).filter((c) => c !== "");
    const missing = REQUIRED.find((c) => !list.includes(c));
    if (missing) throw new Error(MISSING_COMMAND + missing);
    log(String(registration?.name ?? "KataGo") + STARTED);
  }

  /** Stops polling and the engine. */
  async function stop() {
    stopped = true;
    if (timer !== null) clearTimer(timer);
    timer = null;
    bridge.reset();
    await call("stop", { session: slot });
  }

  return {
    slot,
    start,
    command,
    stop,
    get error() { return error; },
  };
}
