import { test } from "node:test";
import assert from "node:assert/strict";
import { letter, catalog, lineEntry, linePath } from "../../../web/editor/lines.js";
import { S } from "../../../web/editor/state.js";
import { load } from "./helpers.mjs";

test("letter counts in bijective base 26", () => {
  for (const [n, text] of [[0, "A"], [1, "B"], [25, "Z"], [26, "AA"], [27, "AB"], [701, "ZZ"], [702, "AAA"]]) {
    assert.equal(letter(n), text, `letter(${n})`);
  }
});

test("catalogue rows: siblings stack, ended rows are reused, sub-variations start below their parent", () => {
  // Main line of 8 moves. Two variations at move 2 (3 moves long each), one at move 7 after they ended,
  // and a variation branching inside the first variation.
  load("(;SZ[9];B[aa](;W[ba];B[ca];W[da];B[ea];W[fa](;B[ga];W[ha])(;B[gb]))"
    + "(;W[ab];B[bb](;W[cb])(;W[db]))(;W[ac];B[bc];W[cc]))");
  const entries = catalog();
  const describe = (e) => [e.label, e.lane, e.start];
  assert.deepEqual(entries.map(describe), [
    ["A", 0, 0], ["B", 1, 2], ["C", 2, 2], ["D", 3, 4], ["E", 1, 7],
  ]);
  // The sub-variation (W[db]) leaves variation B (lane 1) and looks from lane 2, where C ends at move 4,
  // which is not before its start: it takes lane 3.
  const sub = entries[3];
  assert.equal(sub.anchor.props.W[0], "db");
  assert.equal(lineEntry(sub.anchor.children[0] ?? sub.anchor), sub);
  assert.equal(S.gameMaxMove, 8);
  assert.deepEqual(linePath(sub).map((n) => n.props.B?.[0] ?? n.props.W?.[0] ?? "root"),
    ["root", "aa", "ab", "bb", "db"]);
  assert.equal(lineEntry(S.root), entries[0]);
});

test("move strip shows lanes 0 to 10 and the selected line's lane; chips are capped around the current Node", async () => {
  const { stripLayout } = await import("../../../web/editor/strip.js");
  const { rebuild } = await import("../../../web/editor/session.js");
  // Twelve variations leave the main line at move 1: lanes 1 to 12.
  const points = "bcdefghijklm".split("");
  load(`(;SZ[19];B[aa](;W[ba];B[ca])${points.map((p) => `(;W[${p}b];B[${p}c])`).join("")})`);
  let layout = stripLayout();
  assert.deepEqual(layout.lanes, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
  S.choices.set(S.root.children[0], 12);
  rebuild();
  layout = stripLayout();
  assert.deepEqual(layout.lanes, [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12]);
  assert.equal(layout.selected.lane, 12);

  // A 300-move main line shown at move 250: chips from 170 to 369 at most, i.e. 170..300.
  const moves = [];
  for (let i = 0; i < 300; i++) moves.push(`;${i % 2 ? "W" : "B"}[]`);
  load(`(;SZ[9]${moves.join("")})`, { index: 250 });
  layout = stripLayout();
  const columns = layout.chips.map((c) => c.column);
  assert.equal(columns[0], 170);
  assert.equal(columns.length, 131);
  assert.equal(layout.chips.find((c) => c.current).count, 250);
  load(`(;SZ[9]${moves.join("")})`, { index: 10 });
  assert.equal(stripLayout().chips.length, 200);
});
