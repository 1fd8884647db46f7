import { test } from "node:test";
import assert from "node:assert/strict";
import { GoSgf } from "../../../web/core/sgf.js";
import { S } from "../../../web/editor/state.js";
import { place, promote, deleteTail, startOrFinishInsert } from "../../../web/editor/edit.js";
import { history, trimHistory, transaction } from "../../../web/editor/history.js";
import { handicapStones, flipTree, komiValue } from "../../../web/editor/record-edits.js";
import { matchPlay } from "../../../web/editor/bridge.js";
import { peekAnalysisSnapshot } from "../../../web/editor/bridge.js";
import { load, write } from "./helpers.mjs";

const P = (x, y, size = 9) => y * size + x;

test("playing an existing continuation follows it without a new Node or undo step", () => {
  load("(;SZ[9];B[aa];W[bb])", { index: 1 });
  place(P(1, 1));
  assert.equal(S.index, 2);
  assert.equal(S.undoStack.length, 0);
  assert.equal(write(), "(;SZ[9];B[aa];W[bb])\n");
  S.index = 1;
  place(P(2, 2));
  assert.equal(write(), "(;SZ[9];B[aa](;W[bb])(;W[cc]))\n");
  assert.equal(S.choices.get(S.root.children[0]), 1);
  assert.equal(S.undoStack.length, 1);
  assert.equal(S.dirty, true);
  // A pass follows an existing pass child of the same colour.
  load("(;SZ[9];B[aa];W[])", { index: 1 });
  place(null);
  assert.equal(write(), "(;SZ[9];B[aa];W[])\n");
  assert.equal(S.index, 2);
});

test("an illegal move changes nothing; view mode never edits", () => {
  load("(;SZ[9];B[aa])", { index: 1 });
  const before = write();
  place(P(0, 0));
  assert.equal(write(), before);
  assert.equal(S.index, 1);
  load("(;SZ[9];B[aa])", { editing: false });
  place(P(4, 4));
  assert.equal(write(), "(;SZ[9];B[aa])\n");
});

test("undo and redo restore record, line and step", async () => {
  load("(;SZ[9])");
  place(P(0, 0));
  place(P(1, 1));
  assert.equal(S.undoStack.length, 2);
  await history(true);
  assert.equal(write(), "(;SZ[9];B[aa])\n");
  assert.equal(S.index, 1);
  await history(false);
  assert.equal(write(), "(;SZ[9];B[aa];W[bb])\n");
  assert.equal(S.index, 2);
  assert.equal(S.redoStack.length, 0);
});

test("history keeps 60 entries per stack and 12 MiB in all, never fewer than one", () => {
  const entry = (chars) => ({ sgf: "x".repeat(chars) });
  const undo = Array.from({ length: 61 }, () => entry(10));
  const first = undo[1];
  trimHistory(undo, []);
  assert.equal(undo.length, 60);
  assert.equal(undo[0], first, "the oldest entry went");
  const big = [entry(4_000_000), entry(4_000_000), entry(1_000)];
  const redo = [entry(1_000)];
  trimHistory(big, redo);
  assert.equal(big.length, 2, "the oldest undo entry dropped to fit 12 MiB");
  assert.equal(redo.length, 1);
  const huge = [];
  const redoHuge = [entry(7_000_000)];
  trimHistory(huge, redoHuge);
  assert.equal(redoHuge.length, 1, "one entry always stays");
});

test("a failed transaction restores the record and reports", () => {
  load("(;SZ[9];B[aa];W[bb])", { index: 2 });
  const before = write();
  const ok = transaction(() => { S.root.children[0].props.W = ["aa"]; }, "", true);
  assert.equal(ok, false);
  assert.equal(write(), before);
  assert.equal(S.undoStack.length, 0);
});

test("inserting two moves before a continuation marks moves that became illegal", async () => {
  load("(;SZ[9];B[aa];W[bb];B[cc])", { index: 1 });
  await startOrFinishInsert();
  assert.ok(S.insertion);
  assert.equal(write(), "(;SZ[9];B[aa])\n");
  place(P(1, 1)); // W at bb: the old W[bb] is now on an occupied point
  place(P(3, 3));
  await startOrFinishInsert();
  assert.equal(S.insertion, null);
  assert.equal(write(), "(;SZ[9];B[aa];W[bb];B[dd];W[bb]XVNPENDING[1];B[cc])\n");
  assert.equal(S.undoStack.length, 1, "the whole insertion is one undo step");
  await history(true);
  assert.equal(write(), "(;SZ[9];B[aa];W[bb];B[cc])\n");
});

test("inserting nothing gives the record back", async () => {
  load("(;SZ[9];B[aa];W[bb])", { index: 1 });
  await startOrFinishInsert();
  await startOrFinishInsert();
  assert.equal(write(), "(;SZ[9];B[aa];W[bb])\n");
  assert.equal(S.undoStack.length, 0);
});

test("promoting from two forks deep makes both forks first children", async () => {
  load("(;SZ[9](;B[aa];W[ba])(;B[bb](;W[cb])(;W[cc];B[dd])))");
  S.choices.set(S.root, 1);
  S.choices.set(S.root.children[1], 1);
  S.index = 3;
  const { rebuild } = await import("../../../web/editor/session.js");
  rebuild();
  assert.equal(await promote(), true);
  assert.equal(write(), "(;SZ[9](;B[bb](;W[cc];B[dd])(;W[cb]))(;B[aa];W[ba]))\n");
  assert.equal(S.route.length, 4);
  assert.equal(S.index, 3);
});

test("deleting the tail shows the parent", async () => {
  load("(;SZ[9];B[aa];W[bb];B[cc])", { index: 2 });
  assert.equal(await deleteTail(), true);
  assert.equal(write(), "(;SZ[9];B[aa])\n");
  assert.equal(S.index, 1);
});

test("handicap stones by count", () => {
  const names = (size, h) => handicapStones(size, h).map((p) => [p % size, Math.floor(p / size)]);
  assert.deepEqual(names(9, 2), [[6, 2], [2, 6]]);
  assert.deepEqual(names(19, 5), [[15, 3], [3, 15], [15, 15], [3, 3], [9, 9]]);
  assert.deepEqual(names(19, 8).slice(4), [[3, 9], [15, 9], [9, 3], [9, 15]]);
  assert.equal(handicapStones(13, 9).length, 9);
});

test("flipping colours twice gives the record back apart from the root's player to move", () => {
  const text = "(;SZ[9]PB[Kuro]BR[3d]KM[6.5]RE[B+R]XVNCAPB[2]AB[aa];W[bb]TB[cc];B[dd]PL[B])\n";
  const { root } = GoSgf.parse(text);
  flipTree(root, 1);
  const once = GoSgf.write(root);
  assert.equal(once, "(;SZ[9]PW[Kuro]WR[3d]KM[-6.5]RE[W+R]XVNCAPW[2]AW[aa]PL[W];B[bb]TW[cc];W[dd]PL[W])\n");
  flipTree(root, 2);
  const { root: expected } = GoSgf.parse(text);
  expected.props.PL = ["B"];
  const twice = GoSgf.parse(GoSgf.write(root)).root;
  const sorted = (node) => JSON.stringify(Object.keys(node.props).sort().map((k) => [k, node.props[k]]));
  assert.equal(sorted(twice), sorted(expected));
});

test("komi values must lie on the 0.5 grid", () => {
  for (const [text, value] of [["6.5", 6.5], ["-7", -7], ["0", 0], ["", null], ["6.3", null], ["x", null]]) {
    assert.equal(komiValue(text), value, text);
  }
});

test("matchPlay refuses when the position moved on", () => {
  load("(;SZ[9];B[aa];W[bb])", { index: 2 });
  const expected = peekAnalysisSnapshot();
  S.index = 1;
  const before = write();
  assert.throws(() => matchPlay(P(4, 4), expected), { message: "対局中に局面が変更されました。" });
  assert.equal(write(), before);
  S.index = 2;
  matchPlay(P(4, 4), expected);
  assert.equal(S.index, 3);
});
