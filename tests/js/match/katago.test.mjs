// Opt-in: the move limits against a real KataGo (skipped, with the reason, when it cannot start).
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { RoveMatchCore } from "../../../web/match/core.js";
import { katagoFolder, startKataGo } from "./katago.mjs";

let engine = null;
let reason = "";

before(async () => {
  const folder = katagoFolder();
  if (!folder) {
    reason = "no KataGo found (set ZELVO_KATAGO_DIR to a folder with katago and model.bin.gz)";
    return;
  }
  try {
    engine = await startKataGo(folder);
  } catch (error) {
    reason = `KataGo did not start: ${error.message}`;
  }
});

after(async () => {
  await engine?.close();
});

async function setUp(size) {
  for (const command of [`boardsize ${size}`, "clear_board", "kata-set-rules japanese", "komi 6.5"]) {
    const answer = await engine.send(command);
    assert.equal(answer.ok, true, `${command}: ${answer.text}`);
  }
}

/** Runs the limit commands and one analysed engine move; the parsed move, its visits and time. */
async function limitedMove(seconds, visits, color = "B") {
  for (const command of RoveMatchCore.limits(seconds, visits)) {
    const answer = await engine.send(command);
    assert.equal(answer.ok, true, `${command}: ${answer.text}`);
  }
  const answer = await engine.send(`kata-genmove_analyze ${color} 10 rootInfo true`);
  assert.equal(answer.ok, true, answer.text);
  const roots = [...answer.text.matchAll(/rootInfo visits (\d+)/g)].map((m) => Number(m[1]));
  return { ...RoveMatchCore.parseMove(answer.text), visits: roots.at(-1) ?? 0, ms: answer.ms };
}

test("a move limited to 50 visits stops at about 50 visits", async (t) => {
  if (!engine) return t.skip(reason);
  await setUp(19);
  const move = await limitedMove(0, 50);
  assert.match(move.move, /^[A-HJ-T]\d{1,2}$/);
  assert.ok(move.evaluation && move.evaluation.winrate > 0 && move.evaluation.winrate < 1, "an evaluation");
  assert.ok(move.visits >= 45 && move.visits <= 60, `visits ${move.visits}`);
  return undefined;
});

test("a move limited to 0.5 s takes 0.4 to 0.8 s", async (t) => {
  if (!engine) return t.skip(reason);
  await setUp(19);
  // The engine cannot stop inside a network evaluation, and on a heavily loaded machine one
  // evaluation can take longer than the whole window: the upper bound allows the time of a
  // single-visit move (measured just before and just after) on top, and the load may change within
  // one attempt, so up to three attempts are made. Every attempt must think for the 0.4 s at least.
  const seen = [];
  for (let attempt = 0; attempt < 3; attempt++) {
    const before = await limitedMove(0, 1, "B");
    const move = await limitedMove(0.5, 1000000000, "W");
    const after = await limitedMove(0, 1, "B");
    assert.match(move.move, /^([A-HJ-T]\d{1,2}|pass)$/);
    assert.ok(move.ms >= 400, `stopped after ${Math.round(move.ms)} ms`);
    const limit = 800 + Math.max(before.ms, after.ms);
    seen.push(`${Math.round(move.ms)} ms (bound ${Math.round(limit)} ms)`);
    if (move.ms <= limit) return undefined;
  }
  assert.fail(`the 0.5 s move overran every time: ${seen.join(", ")}`);
  return undefined;
});
