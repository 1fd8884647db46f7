// One match engine: a KataGo process in the "black" or "white" engine slot, driven through an engine
// session. The first failure its polling sees (the engine's exit, a failing poll) is kept as the
// worker's error and reported in place of whatever the failure dropped.
// No DOM access, so the module also loads in Node.
import { createEngineSession } from "../analysis/engine-session.js";
import { MATCH_HANDSHAKE, MATCH_REQUIRED, missingCommands } from "../analysis/commands.js";
import { messageOf } from "../core/errors.js";

export const NOT_KATAGO = "KataGo専用です。選択したエンジン：";
export const MISSING_COMMAND = "必要なGTP命令がありません：";
export const STARTED = " 起動完了";

/**
 * A worker for `slot` ("black" or "white"). options: call(action, payload) → a promise of the Engine
 * request's reply (the route to the host or the analysis controller), log(line), timers (tests:
 * {setTimeout, clearTimeout}).
 */
export function createWorker(slot, { call, log = () => {}, timers = {} }) {
  const session = createEngineSession({ call, slot, timers });
  let error = null;
  let polling = false;
  let stopped = false;

  function keep(message) {
    if (error === null) error = message;
    session.reset();
  }

  // An engine that is gone sends nothing more: polling ends with the kept error, which the next
  // command reports.
  const handlers = {
    reply(reply) {
      for (const event of Array.isArray(reply?.events) ? reply.events : []) {
        if (event?.type === "exit") {
          const message = String(event.message ?? "");
          log(message);
          keep(message);
        } else if (event?.type === "log") {
          log(String(event.message ?? ""));
        }
      }
      return !stopped && error === null;
    },
    failure(e) {
      if (stopped) return false;
      keep(messageOf(e));
      return false;
    },
  };

  /** Sends `list` through the bridge; resolves with the answers in order. */
  async function command(list) {
    if (error !== null) throw new Error(error);
    try {
      return await session.commands(list);
    } catch (e) {
      throw new Error(error ?? messageOf(e));
    }
  }

  /** Starts the engine for matches and checks that it is a KataGo with the commands a match needs. */
  async function start(registration) {
    await session.call("start", { ...registration, matchMode: true });
    if (!polling) {
      polling = true;
      session.startPolling(handlers);
    }
    const [name, commands] = await command(MATCH_HANDSHAKE);
    if (!/katago/i.test(name)) throw new Error(NOT_KATAGO + name.trim());
    const [missing] = missingCommands(commands, MATCH_REQUIRED);
    if (missing) throw new Error(MISSING_COMMAND + missing);
    log(String(registration?.name ?? "KataGo") + STARTED);
  }

  /** Stops polling and the engine. */
  async function stop() {
    stopped = true;
    session.stopPolling();
    session.reset();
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
