// A scripted engine slot for bridge tests: records the command lines sent, delivers the lines a
// test queues on the next poll, and a manual clock in place of the bridge's timers.

export function fakeSlot() {
  const slot = {
    sent: [],
    queued: [],
    failSend: null,
    calls: [],
    async raw(action, payload) {
      slot.calls.push(action);
      if (action === "send") {
        if (slot.failSend) throw slot.failSend;
        slot.sent.push(...payload.commands);
        return { accepted: true };
      }
      if (action === "poll") {
        const events = slot.queued;
        slot.queued = [];
        return { running: true, events, logs: [], meta: null };
      }
      if (action === "start") return { running: true, meta: { kind: payload.kind } };
      if (action === "stop") return { running: false };
      return { passed: action, payload };
    },
    /** Queues engine output lines (and other events given as objects) for the next poll. */
    print(...lines) {
      for (const line of lines) slot.queued.push(typeof line === "string" ? { type: "gtp", line } : line);
    },
    /** The id of the last line sent whose command starts with `prefix`. */
    idOf(prefix) {
      for (let i = slot.sent.length - 1; i >= 0; i--) {
        const [id, ...rest] = slot.sent[i].split(" ");
        if (rest.join(" ").startsWith(prefix)) return Number(id);
      }
      return null;
    },
    commandsSent() {
      return slot.sent.map((l) => l.slice(l.indexOf(" ") + 1));
    },
  };
  return slot;
}

/** A manual clock: timers fire only when the test advances it. */
export function manualClock() {
  let now = 0;
  let seq = 0;
  const timers = new Map();
  return {
    setTimeout(fn, ms) {
      const id = ++seq;
      timers.set(id, { at: now + ms, fn });
      return id;
    },
    clearTimeout(id) {
      timers.delete(id);
    },
    advance(ms) {
      const end = now + ms;
      for (;;) {
        let next = null;
        for (const [id, t] of timers) if (t.at <= end && (!next || t.at < next[1].at)) next = [id, t];
        if (!next) break;
        timers.delete(next[0]);
        now = next[1].at;
        next[1].fn();
      }
      now = end;
    },
    get pending() {
      return timers.size;
    },
  };
}

/** Waits (in event-loop turns, never by time) until `check()` is true. */
export async function until(check, what = "condition") {
  for (let i = 0; i < 1000; i++) {
    if (check()) return;
    await new Promise((resolve) => setImmediate(resolve));
  }
  throw new Error("never happened: " + what);
}

/** A KataGo-shaped report with one candidate. */
export function infoLine(move = "D4", visits = 10, winrate = 0.5) {
  return `info move ${move} visits ${visits} edgeVisits ${visits} utility 0 winrate ${winrate} scoreMean 1 scoreStdev 20 ` +
    `scoreLead 1 scoreSelfplay 1 prior 0.1 lcb 0.4 utilityLcb 0 weight ${visits} order 0 pv ${move} C7 ` +
    `rootInfo visits ${visits} utility 0 winrate ${winrate} scoreMean 1 scoreStdev 20 scoreLead 1 scoreSelfplay 1 weight ${visits}`;
}
