import { test } from "node:test";
import assert from "node:assert/strict";
import {
  geometryFor, displayPoint, originalPoint, starPoints, coordinateLabels, markupMap, cellAt, numberShown,
} from "../../../web/editor/geometry.js";

test("geometry: extent by size, margin by coordinate setting and displayed width", () => {
  assert.equal(geometryFor(4, 0, true).extent, 390);
  assert.equal(geometryFor(13, 0, true).extent, 430);
  const g = geometryFor(19, 460, true);
  assert.deepEqual([g.extent, g.wood, g.span], [460, 23, 414]);
  assert.equal(g.gap, 414 / 19);
  assert.equal(g.start, 23 + 414 / 19 / 2);
  const wide = geometryFor(19, 920, true);
  assert.equal(wide.wood, 11.5, "23 CSS pixels in logical units");
  assert.equal(geometryFor(19, 460, false).wood, 1);
});

test("orientation: one right turn puts aa top-right; mirror and inverse mapping agree", () => {
  const n = 9;
  assert.equal(displayPoint(0, n, 1, false), 8, "aa goes to the top-right corner");
  assert.equal(displayPoint(0, n, 0, true), 8, "mirror flips left-right");
  for (const [turns, mirror] of [[0, false], [1, false], [2, true], [3, true], [1, true]]) {
    for (const p of [0, 5, 17, 40, 80]) {
      assert.equal(originalPoint(displayPoint(p, n, turns, mirror), n, turns, mirror), p, `${turns} ${mirror} ${p}`);
    }
  }
  // Mirroring from 90° gives rotation 270° with the mirror on: the picture is the left-right flip.
  for (const p of [0, 3, 40, 71]) {
    const before = displayPoint(p, n, 1, false);
    const after = displayPoint(p, n, 3, true);
    assert.equal(after % n, n - 1 - (before % n));
    assert.equal(Math.floor(after / n), Math.floor(before / n));
  }
});

test("coordinate labels name the record's coordinates after turns", () => {
  const plain = coordinateLabels(9, 0, false);
  assert.deepEqual([plain.columns[0], plain.columns[8], plain.rows[0], plain.rows[8]], ["A", "J", "9", "1"]);
  const turned = coordinateLabels(9, 1, false);
  assert.deepEqual([turned.columns[0], turned.rows[0]], ["1", "A"], "numbers on top, letters at the side");
  assert.deepEqual([turned.columns[8], turned.rows[8]], ["9", "J"]);
});

test("star points by size", () => {
  const pts = (n) => starPoints(n).map(([x, y]) => `${x},${y}`).join(" ");
  assert.equal(pts(4), "");
  assert.equal(pts(7), "3,3");
  assert.equal(pts(9), "4,4");
  assert.equal(pts(13), "3,3 3,9 9,3 9,9 6,6");
  assert.equal(starPoints(19).length, 9);
  assert.equal(pts(18), "3,3 3,14 14,3 14,14");
});

test("markup map keeps key order, expands rectangles, skips undecodable values", () => {
  const map = markupMap({
    CR: ["cc"], TR: ["cc", "zz"], LB: ["ab:A", "bad", "ba:x:y"], XVNTEXT: ["ba"], DD: ["aa:bb"], MA: ["ba:aa"],
  }, 9);
  assert.deepEqual(map.get(20).map((i) => i.key), ["TR", "CR"], "triangle first");
  assert.deepEqual(map.get(9), [{ key: "LB", text: "A", free: false }, { key: "DD" }], "the dimmed area comes last");
  assert.deepEqual(map.get(1), [{ key: "LB", text: "x:y", free: true }, { key: "DD" }]);
  assert.deepEqual([...map.keys()].sort((a, b) => a - b), [0, 1, 9, 10, 20]);
  assert.equal(map.get(0).length, 1, "the reversed MA rectangle is skipped");
});

test("click mapping: nearest intersection, nothing far from any", () => {
  const g = geometryFor(9, 390, true);
  const at = (dx, dy) => cellAt(g.start + dx * g.gap, g.start + dy * g.gap, g, 9);
  assert.equal(at(0, 0), 0);
  assert.equal(at(0.5, 0), 1, "half a gap to the right selects the next intersection");
  assert.equal(at(0.5, 0.5), null, "the midpoint of four intersections is 0.71 gap away");
  assert.equal(at(-0.6, 0), null);
  assert.equal(cellAt(g.start + 0.5 * g.gap, g.start + 0.5 * g.gap, g, 9, false), 10);
});

test("move numbers: recent-five keeps the last five moves, numbers off hides all", () => {
  const shown = (recent) => [24, 25, 26, 30].filter((n) => numberShown(n, 30, true, recent));
  assert.deepEqual(shown(false), [24, 25, 26, 30]);
  assert.deepEqual(shown(true), [26, 30]);
  assert.equal(numberShown(30, 30, false, true), false);
  assert.equal(numberShown(0, 30, true, false), false, "setup stones carry no number");
});
