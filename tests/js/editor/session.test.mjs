import { test } from "node:test";
import assert from "node:assert/strict";
import { GoSgf } from "../../../web/core/sgf.js";
import { S } from "../../../web/editor/state.js";
import { validate, currentKomi, snapshot, restoreState, activeVariation } from "../../../web/editor/session.js";
import { stepByMoves, jumpTarget, at, byMoves } from "../../../web/editor/navigation.js";
import { load, write } from "./helpers.mjs";

test("replay numbers moves, forgets captured stones and steps over setup-only Nodes", async () => {
  // Black captures the White stone at ba with move 5; a setup Node sits between moves 2 and 3.
  load("(;SZ[9];B[aa];W[ba];AB[ii];B[ca];W[ee];B[bb])");
  assert.deepEqual(S.frames.map((f) => f.move), [0, 1, 2, 2, 3, 4, 5]);
  const numbers = S.numberFrames[6];
  assert.equal(numbers[0], 1);
  assert.equal(numbers[1], 0, "captured stone loses its number");
  assert.equal(numbers[80], 0, "setup stone has no number");
  assert.equal(numbers[10], 5);
  assert.equal(stepByMoves(1, 2), 4, "forward from move 2 passes the setup Node");
  assert.equal(stepByMoves(-1, 4), 3, "back from move 3 stops on the setup Node");
  S.index = 2;
  await byMoves(1);
  assert.equal(S.index, 4);
  await at(99);
  assert.equal(S.index, 6, "at clamps into the Route");
  await byMoves(-10);
  assert.equal(S.index, 0);
});

test("jump field accepts only whole move numbers on the line", () => {
  load("(;SZ[9];B[aa];W[ba];B[ca])");
  assert.equal(jumpTarget("2"), 2);
  assert.equal(jumpTarget(" 0 "), 0);
  for (const bad of ["", "2.5", "-1", "4", "abc"]) {
    assert.throws(() => jumpTarget(bad), { message: "移動先は0～3の整数で入力してください。" }, bad);
  }
});

test("currentKomi reads KM, else 0.5 for a handicap game", () => {
  for (const [props, komi] of [
    ["KM[6.5]", 6.5], ["KM[-7]", -7], ["KM[]HA[2]", 0.5], ["KM[abc]HA[2]", 0.5], ["HA[1]", 0], ["", 0], ["KM[ 3 ]", 3],
  ]) {
    const { root } = GoSgf.parse(`(;SZ[9]${props})`);
    assert.equal(currentKomi(root), komi, props);
  }
});

test("validate walks every variation and names the move", () => {
  const cases = [
    ["(;SZ[9];B[aa];SZ[9]W[bb])", "2手付近：途中で盤の大きさを変更するSGFには対応していません。"],
    // Move 4 of a variation is played on an occupied point.
    ["(;SZ[9];B[aa](;W[bb])(;W[cc];B[dd];W[aa]))", "4手付近：石のある場所には打てません。"],
  ];
  for (const [text, message] of cases) {
    const { root, size } = GoSgf.parse(text);
    assert.throws(() => validate(root, size), { message });
  }
  const pending = GoSgf.parse("(;SZ[9];B[aa];W[aa]XVNPENDING[1])");
  assert.doesNotThrow(() => validate(pending.root, pending.size), "marked moves are replayed by force");
});

test("a pending irregular move carries its issue; an accepted one does not", () => {
  load("(;SZ[9];B[aa];W[aa]XVNPENDING[1];B[bb])");
  assert.deepEqual(S.issues, ["", "", "石のある場所には打てません。", ""]);
  assert.equal(S.frames[2].board[0], 2, "forced move replaces the stone");
  assert.equal(S.numberFrames[2][0], 2);
  load("(;SZ[9];B[aa];W[aa]XVNFORCE[1])");
  assert.deepEqual(S.issues, ["", "", ""]);
});

test("navigation stops before an unconfirmed move when the question is cancelled", async () => {
  load("(;SZ[9];B[aa];W[aa]XVNPENDING[1];B[bb])");
  const before = write();
  await at(3);
  assert.equal(S.index, 1, "the step before the pending move is shown");
  assert.equal(write(), before);
});

test("History entries restore the record, the chosen lines and the shown step", () => {
  load("(;SZ[9];B[aa](;W[ba];B[ca])(;W[bb](;B[cb])(;B[cc])))");
  S.choices.set(S.root.children[0], 1);
  S.index = 1;
  const node = S.root.children[0].children[1];
  S.choices.set(node, 1);
  const entry = snapshot();
  assert.deepEqual(entry.selected, [[1, 1], [4, 1]]);
  load("(;SZ[9])");
  restoreState(entry);
  assert.equal(S.route.length, 4);
  assert.equal(S.route[3].props.B[0], "cc");
  assert.equal(S.index, 1);
  const variation = activeVariation();
  assert.equal(variation.depth, 2, "the nearest fork from the end of the Route");
});
