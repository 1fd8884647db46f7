// The human player's move clock. Time is read from a monotonic clock (never counted in timer
// ticks), so a late, throttled or skipped tick changes only when the display is updated, never the
// time left; the time-out is judged against the deadline whenever the page gets a chance to look:
// a tick, the page becoming visible again, or a move (`check` before accepting it).
// No DOM access: the time source, the timers and the visibility target are given.

export const TICK_MS = 100;

/** "黒 残り 12.3秒": the seconds left rounded up to a tenth. */
export function clockText(color, remainingMs) {
  const tenths = Math.ceil(Math.max(0, remainingMs) / 100 - 1e-9);
  return `${color === "W" ? "白" : "黒"} 残り ${(tenths / 10).toFixed(1)}秒`;
}

/**
 * A clock for one player at a time.
 * options: now (monotonic milliseconds; default performance.now), setTimer/clearTimer (default
 * setTimeout/clearTimeout), visibility (an EventTarget with `hidden`, e.g. the document: a
 * "visibilitychange" to visible checks at once), onTick(color, remainingMs) for the display,
 * onTimeout(color) once when the time has run out.
 */
export function createClock(options = {}) {
  const now = options.now ?? (() => performance.now());
  const setTimer = options.setTimer ?? ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = options.clearTimer ?? ((id) => clearTimeout(id));
  const onTick = options.onTick ?? (() => {});
  const onTimeout = options.onTimeout ?? (() => {});
  const visibility = options.visibility ?? null;

  let color = null;
  let deadline = 0;
  let timer = null;
  let remaining = 0;

  function cancel() {
    if (timer !== null) clearTimer(timer);
    timer = null;
  }

  function schedule() {
    cancel();
    const left = deadline - now();
    timer = setTimer(() => {
      timer = null;
      check();
    }, Math.max(0, Math.min(TICK_MS, left)));
  }

  /** Looks at the time: shows it, or ends with the time-out. True while time is left. */
  function check() {
    if (color === null) return false;
    const left = deadline - now();
    if (left <= 0) {
      const loser = color;
      cancel();
      color = null;
      remaining = 0;
      onTick(loser, 0);
      onTimeout(loser);
      return false;
    }
    onTick(color, left);
    schedule();
    return true;
  }

  function onVisible() {
    if (!visibility?.hidden) check();
  }
  visibility?.addEventListener?.("visibilitychange", onVisible);

  return {
    /** Starts `who`'s clock ("B" or "W") with `ms` milliseconds left. */
    start(who, ms) {
      cancel();
      color = who;
      remaining = ms;
      deadline = now() + ms;
      check();
    },
    /** Stops the running clock, keeping (and answering) the time that was left. */
    stop() {
      if (color !== null) remaining = Math.max(0, deadline - now());
      cancel();
      color = null;
      return remaining;
    },
    check,
    get running() { return color !== null; },
    get color() { return color; },
    /** Milliseconds left now (running) or when it was stopped. */
    get remaining() { return color === null ? remaining : Math.max(0, deadline - now()); },
    get deadline() { return color === null ? null : deadline; },
    dispose() {
      cancel();
      color = null;
      visibility?.removeEventListener?.("visibilitychange", onVisible);
    },
  };
}
