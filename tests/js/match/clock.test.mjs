// The human clock: monotonic time, late and throttled ticks, hidden pages, and one real-time run.
import { test } from "node:test";
import assert from "node:assert/strict";
import { createClock, clockText } from "../../../web/match/clock.js";

/** A controllable monotonic time and timers; `late(at)` says how long after `at` a timer fires. */
function fakeTime(late = () => 0) {
  let t = 5000;
  let id = 0;
  const timers = new Map();
  const fake = {
    late,
    now: () => t,
    setTimer(fn, ms) {
      const at = t + ms;
      timers.set(++id, { fn, fire: at + fake.late(at) });
      return id;
    },
    clearTimer(key) { timers.delete(key); },
    /** Moves time on by `ms`, running the timers that fire meanwhile, in order. */
    advance(ms) {
      const end = t + ms;
      for (;;) {
        let next = null;
        for (const [key, timer] of timers) if (timer.fire <= end && (!next || timer.fire < next[1].fire)) next = [key, timer];
        if (!next) break;
        timers.delete(next[0]);
        t = Math.max(t, next[1].fire);
        next[1].fn();
      }
      t = end;
    },
    get pending() { return timers.size; },
  };
  return fake;
}

function watched(time, extra = {}) {
  const seen = { ticks: [], timeouts: [] };
  const clock = createClock({
    now: time.now, setTimer: time.setTimer, clearTimer: time.clearTimer, ...extra,
    onTick: (color, ms) => seen.ticks.push([color, ms, time.now()]),
    onTimeout: (color) => seen.timeouts.push([color, time.now()]),
  });
  return { clock, seen };
}

test("display text: seconds rounded up to a tenth", () => {
  const cases = [[12345, "B", "黒 残り 12.4秒"], [12300, "B", "黒 残り 12.3秒"], [30000, "W", "白 残り 30.0秒"],
    [1, "W", "白 残り 0.1秒"], [0, "B", "黒 残り 0.0秒"], [-40, "B", "黒 残り 0.0秒"], [99.9999, "B", "黒 残り 0.1秒"]];
  for (const [ms, color, text] of cases) assert.equal(clockText(color, ms), text, String(ms));
});

test("ten minutes of irregular, throttled and missing ticks: no drift against the monotonic time", () => {
  let seed = 7;
  const random = () => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648; };
  // Ticks fire up to 0.9 s late; for two minutes in the middle none fires at all (a throttled page).
  const time = fakeTime((at) => (at > 200000 && at < 320000 ? 320000 - at + 1 : Math.floor(random() * 900)));
  const start = time.now();
  const { clock, seen } = watched(time);
  clock.start("B", 900000);
  for (let i = 0; i < 600; i++) time.advance(1000);
  const elapsed = time.now() - start;
  assert.equal(elapsed, 600000);
  assert.ok(Math.abs(clock.remaining - (900000 - elapsed)) < 100, `remaining ${clock.remaining}`);
  const [, shown, at] = seen.ticks.at(-1);
  assert.ok(Math.abs(shown - (900000 - (at - start))) < 1e-6, "every shown value is the true time left then");
  assert.ok(time.now() - at < 1000, "the display kept being updated");
  assert.deepEqual(seen.timeouts, []);
});

test("stop keeps the time left; a restart with it times out exactly at its deadline", () => {
  const time = fakeTime();
  const { clock, seen } = watched(time);
  clock.start("W", 30000);
  time.advance(12340);
  assert.equal(clock.stop(), 17660);
  assert.equal(clock.running, false);
  time.advance(300000); // a move being verified, or a pause: the clock does not run
  assert.equal(clock.remaining, 17660);
  assert.equal(time.pending, 0, "no timer left behind while stopped");
  const restart = time.now();
  clock.start("W", clock.remaining);
  assert.equal(seen.ticks.at(-1)[1], 17660);
  time.advance(17659);
  assert.deepEqual(seen.timeouts, []);
  time.advance(1);
  assert.deepEqual(seen.timeouts, [["W", restart + 17660]]);
  assert.equal(clock.running, false);
  time.advance(60000);
  assert.equal(seen.timeouts.length, 1, "the time-out is reported once");
  assert.equal(time.pending, 0);
});

test("a hidden page: throttled ticks still end on time; a move or becoming visible after the deadline loses", () => {
  // Throttled to whole seconds: the time-out arrives within a second of the deadline.
  const throttled = fakeTime((at) => 1000 - (at % 1000));
  let { clock, seen } = watched(throttled);
  const begin = throttled.now();
  clock.start("B", 30050);
  throttled.advance(40000);
  assert.equal(seen.timeouts.length, 1);
  const late = seen.timeouts[0][1] - (begin + 30050);
  assert.ok(late >= 0 && late <= 1000, `time-out ${late} ms after the deadline`);

  // No tick at all while hidden: the next look decides, whatever made it.
  const frozen = fakeTime(() => 1e12);
  const page = new EventTarget();
  page.hidden = true;
  ({ clock, seen } = watched(frozen, { visibility: page }));
  clock.start("W", 30000);
  frozen.advance(29999);
  assert.equal(clock.check(), true, "a move before the deadline is accepted");
  frozen.advance(2);
  assert.equal(clock.check(), false, "a move after the deadline is not");
  assert.deepEqual(seen.timeouts.map(([c]) => c), ["W"]);

  clock.start("B", 30000);
  page.hidden = false;
  frozen.advance(10000);
  page.dispatchEvent(new Event("visibilitychange"));
  assert.equal(seen.ticks.at(-1)[1], 20000, "becoming visible shows the true time left");
  page.hidden = true;
  frozen.advance(60000);
  page.hidden = false;
  page.dispatchEvent(new Event("visibilitychange"));
  assert.deepEqual(seen.timeouts.map(([c]) => c), ["W", "B"]);
  clock.dispose();
});

test("real time: a 1.5-second clock runs out after 1.5 seconds", async () => {
  const ticks = [];
  const begin = performance.now();
  const ended = await new Promise((resolve) => {
    const clock = createClock({
      onTick: (color, ms) => ticks.push(clockText(color, ms)),
      onTimeout: (color) => resolve({ color, at: performance.now(), clock }),
    });
    clock.start("B", 1500);
  });
  const elapsed = ended.at - begin;
  assert.equal(ended.color, "B");
  assert.ok(elapsed >= 1500 && elapsed < 2500, `${Math.round(elapsed)} ms`);
  assert.equal(ticks[0], "黒 残り 1.5秒");
  assert.equal(ticks.at(-1), "黒 残り 0.0秒");
  assert.ok(ticks.length >= 5, `${ticks.length} ticks`);
});
