// The controller's results kept per position, across lines and edits of the record.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  clearResults, hasResults, heldCount, keyChanged, lineNumbers, lineResults, loadResults, storeResult,
} from "../../../web/analysis/control-results.js";

const snap = (sgf, path, index = path.length, komi = 6.5) => ({ sgf, size: 9, komi, index, path, geometry: null });
const item = (index, tag) => ({ index, move: index, turn: index % 2 ? "W" : "B", result: { tag } });
const tags = (map) => [...map].map(([i, it]) => [i, it.index, it.result.tag]);

const MAIN = "(;SZ[9]KM[6.5];B[cc];W[gg];B[cg];W[gc])";
const BRANCHED = "(;SZ[9]KM[6.5];B[cc];W[gg](;B[cg];W[gc])(;B[ee]C[note];W[dd]))";
const EDITED = "(;SZ[9]KM[6.5];B[cc];W[gg];B[ee])";

test("results follow their positions onto any line and survive edits that take them away", () => {
  clearResults();
  const main = snap(MAIN, [0, 0, 0, 0]);
  loadResults(main, [0, 1, 2, 3, 4].map((i) => item(i, "main" + i)));
  // A variation from move 3: its shared start shows the main line's results at the same numbers.
  const variation = snap(BRANCHED, [0, 0, 1, 0]);
  assert.deepEqual(tags(lineResults(variation)), [[0, 0, "main0"], [1, 1, "main1"], [2, 2, "main2"]]);
  storeResult(variation, item(3, "var3"));
  assert.equal(keyChanged({ ...variation, index: 4 }), false);  // never analysed, not changed
  // Back on the main line of the branched record, and after the variation is undone: all of it.
  assert.deepEqual(tags(lineResults(snap(BRANCHED, [0, 0, 0, 0]))).map((t) => t[2]), ["main0", "main1", "main2", "main3", "main4"]);
  assert.equal(lineResults(main).size, 5);
  assert.equal(lineResults(variation).get(3).result.tag, "var3");
  // The variation promoted to the main line keeps both lines' results at their new places.
  const promoted = "(;SZ[9]KM[6.5];B[cc];W[gg](;B[ee]C[note];W[dd])(;B[cg];W[gc]))";
  assert.equal(lineResults(snap(promoted, [0, 0, 0, 0])).get(3).result.tag, "var3");
  assert.equal(lineResults(snap(promoted, [0, 0, 1, 0])).get(4).result.tag, "main4");
  assert.equal(keyChanged(snap(promoted, [0, 0, 0, 0], 4)), false);  // main4's place: it only moved
  assert.equal(hasResults(), true);
  clearResults();
  assert.equal(lineResults(main).size, 0);
});

test("a changed position is told from an unanalysed one, and only held results are counted", () => {
  clearResults();
  const main = snap(MAIN, [0, 0, 0, 0]);
  loadResults(main, [0, 1, 2, 3, 4].map((i) => item(i, i)));
  const numbers = lineNumbers(main);
  // Move 3 replaced: positions 3 and 4 are gone from the record (3 now holds another key).
  const edited = snap(EDITED, [0, 0, 0]);
  const cases = [[2, false], [3, true]];
  for (const [index, changed] of cases) assert.equal(keyChanged({ ...edited, index }), changed, String(index));
  assert.equal(heldCount(edited, numbers), 3);
  assert.equal(heldCount(main, numbers), 5);
  // Another komi changes every position.
  assert.equal(keyChanged({ ...main, komi: 7, index: 0 }), true);
  assert.equal(heldCount({ ...main, komi: 7 }, numbers), 0);
  assert.equal(lineResults({ ...main, komi: 7 }).size, 0);
  // A result for a position beyond the line is not kept.
  assert.equal(storeResult(main, item(9, "x")), null);
});
