// The GTP bridge over one engine slot. It sends Engine requests through `raw(action, payload)`
// and, polled by its owner every 50 ms, matches the engine's output lines to pending commands by
// their ids. Two faces: analysis queries in the shape of KataGo's JSON analysis queries (answered
// by result events in the shape of its JSON results), and raw command lists for matches.
// Runs on the UI event loop only. No DOM access, so the module also loads in Node.
// The parts work on one bridge state: the commands and their timers (bridge-commands.js), the reader
// of the polled lines (bridge-reader.js) and the analysis jobs (bridge-jobs.js).
import { MSG_STOPPED, fail, sendCommands } from "./bridge-commands.js";
import { readPoll } from "./bridge-reader.js";
import { sendQuery } from "./bridge-jobs.js";

export { MSG_NO_ANSWER, MSG_STOPPED } from "./bridge-commands.js";
export {
  MSG_NOT_KATAGO, MSG_UNSUPPORTED, MSG_NO_ANALYSIS, MSG_ANALYSIS_STOPPED, MSG_NO_RESULT, MSG_BAD_REPORTS,
} from "./bridge-jobs.js";

/** Fails every pending command and drops every job, event and half-read response. */
function reset(b) {
  b.epoch++;
  for (const cmd of [...b.pending.values()]) fail(b, cmd, MSG_STOPPED);
  if (b.current && b.current.timer !== null) b.clearTimer(b.current.timer);
  for (const job of b.jobs) {
    if (job.timer !== null) b.clearTimer(job.timer);
    job.timer = null;
  }
  b.current = null;
  b.jobs.clear();
  b.response = null;
  b.events = [];
  b.queue = Promise.resolve();
}

async function call(b, action, payload) {
  switch (action) {
    case "start": {
      reset(b);
      const reply = await b.raw("start", payload);
      b.kind = (reply && reply.meta && reply.meta.kind) || (payload && payload.kind) || "katago";
      return reply;
    }
    case "stop":
      reset(b);
      return b.raw("stop", payload);
    case "send":
      sendQuery(b, payload);
      return { accepted: true };
    case "poll":
      return readPoll(b, await b.raw("poll", payload));
    default:
      return b.raw(action, payload);
  }
}

/**
 * A new bridge. `raw(action, payload)` returns a promise of the Engine request's reply; `timers`
 * (tests only) replaces setTimeout/clearTimeout.
 */
export function Bridge(raw, timers = {}) {
  const b = {
    raw,
    setTimer: timers.setTimeout || ((fn, ms) => setTimeout(fn, ms)),
    clearTimer: timers.clearTimeout || ((t) => clearTimeout(t)),
    kind: "katago", // the engine kind the last start reported
    seq: 0, // the last command id
    pending: new Map(), // id → command waiting for its response
    response: null, // the command whose response is being read
    events: [], // events queued for the next poll
    queue: Promise.resolve(), // the jobs, one after another
    epoch: 0, // raised by every reset: late answers of older jobs do nothing
    jobs: new Set(), // queued and running jobs
    current: null, // the job whose analysis is running
    badLogged: -1, // the epoch whose first refused report was logged
  };
  return {
    call: (action, payload) => call(b, action, payload),
    commands: (list, stream = null) => sendCommands(b, list, stream),
    reset: () => reset(b),
  };
}
