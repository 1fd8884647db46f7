// Board tools on the editor session: property rewriting, tool actions as transactions, drag strokes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { S } from "../../../web/editor/state.js";
import { history } from "../../../web/editor/history.js";
import { removeAt, annotate, walk, labelText, pressStroke, moveStroke, endStroke, setTool } from "../../../web/editor/tools.js";
import { load, write as written } from "./helpers.mjs";

const write = () => written().trimEnd();

const HEAD = "(;GM[1]FF[4]CA[UTF-8]AP[VennorEditor:0.4.0]SZ[9]";
const pt = (x, y) => y * 9 + x;

test("removeAt rewrites only the values that cover the point", () => {
  const cases = [
    // [props before, point, keys, props after]
    [{ TR: ["aa:cc"] }, pt(1, 1), ["TR"], { TR: ["aa", "ba", "ca", "ab", "cb", "ac", "bc", "cc"] }],
    [{ TR: ["aa", "bb"] }, pt(1, 1), ["TR"], { TR: ["aa"] }],
    [{ TR: ["bb"] }, pt(1, 1), ["TR"], {}],
    [{ DD: [""], TR: ["cc:aa", "bb"] }, pt(1, 1), ["TR", "DD"], { DD: [""], TR: ["cc:aa"] }],
    [{ SQ: ["zz", "bb"] }, pt(1, 1), ["SQ"], { SQ: ["zz"] }],
    [{ LB: ["bb:A", "cc:B", "bad"], XVNTEXT: ["bb"] }, pt(1, 1), ["LB"], { LB: ["cc:B", "bad"] }],
    [{ LB: ["bb:A"], XVNTEXT: ["bb", "cc"] }, pt(1, 1), ["TR"], { LB: ["bb:A"], XVNTEXT: ["bb", "cc"] }],
    [{ AB: ["aa:ba"], AE: ["bb"] }, pt(0, 0), ["AB", "AW", "AE"], { AB: ["ba"], AE: ["bb"] }],
  ];
  for (const [before, point, keys, after] of cases) {
    const props = structuredClone(before);
    removeAt(props, point, keys, 9);
    assert.deepEqual(props, after, JSON.stringify(before));
  }
});

test("a stroke walks every point between two pointer positions; label texts count and wrap", () => {
  assert.deepEqual(walk(pt(0, 2), pt(5, 2), 9), [1, 2, 3, 4, 5].map((x) => pt(x, 2)));
  assert.deepEqual(walk(pt(0, 0), pt(2, 1), 9), [pt(1, 1), pt(2, 1)]);
  assert.deepEqual(walk(pt(3, 3), pt(3, 3), 9), []);
  assert.deepEqual([1, 2, 26, 27].map((n) => labelText("upper", n)), ["A", "B", "Z", "A"]);
  assert.deepEqual([1, 27].map((n) => labelText("lower", n)), ["a", "a"]);
  assert.equal(labelText("number", 12), "12");
});

test("tool clicks are transactions with the rule test, one undo step each", async () => {
  load(`${HEAD};B[ee];W[cc])`, { index: 1 });
  setTool("AB");
  await annotate(pt(0, 0));
  assert.equal(write(), `${HEAD};B[ee];AB[aa];W[cc])`, "a setup Node is put after the move");
  assert.equal(S.index, 2);
  assert.equal(S.frames[S.index].move, 1);
  await annotate(pt(1, 0));
  assert.equal(write(), `${HEAD};B[ee];AB[aa][ba];W[cc])`, "the second stone goes into the same Node");
  const steps = S.undoStack.length;
  await annotate(pt(0, 0));
  assert.equal(write(), `${HEAD};B[ee];AB[aa][ba];W[cc])`, "the same kind again keeps the stone");
  assert.equal(S.undoStack.length, steps);
  setTool("AW");
  await annotate(pt(1, 0));
  assert.equal(write(), `${HEAD};B[ee];AB[aa]AW[ba];W[cc])`);
  setTool("AB");
  await annotate(pt(2, 2));
  assert.equal(write(), `${HEAD};B[ee];AB[aa]AW[ba];W[cc])`, "a setup the later move cannot replay is refused");

  setTool("TR");
  await annotate(pt(4, 4));
  await annotate(pt(4, 4));
  assert.doesNotMatch(write(), /TR/, "a second triangle on the same point toggles it off");
  setTool("CR");
  await annotate(pt(4, 4));
  setTool("TR");
  await annotate(pt(4, 4));
  assert.match(write(), /;AB\[aa\]AW\[ba\]TR\[ee\];/, "a triangle replaces the circle");

  setTool("clear");
  await annotate(pt(1, 0));
  await annotate(pt(4, 4));
  assert.equal(write(), `${HEAD};B[ee];AB[aa];W[cc])`);
  const undoable = S.undoStack.length;
  await history(true);
  assert.match(write(), /TR\[ee\]/);
  assert.equal(S.undoStack.length, undoable - 1);
});

test("label tools count from 1 after every tool change and wrap after Z", async () => {
  load(`${HEAD})`);
  setTool("upper");
  for (let i = 0; i < 27; i++) await annotate(i);
  const labels = S.route[0].props.LB;
  assert.deepEqual(labels.slice(0, 4), ["aa:A", "ba:B", "ca:C", "da:D"]);
  assert.equal(labels[25], "hc:Z");
  assert.equal(labels[26], "ic:A");
  setTool("number");
  setTool("upper");
  await annotate(pt(8, 8));
  assert.ok(S.route[0].props.LB.includes("ii:A"));
  setTool("label"); // no page: the label text is empty
  assert.equal(await annotate(pt(7, 7)), false);
  assert.ok(!S.route[0].props.LB.some((v) => v.startsWith("hh:")));
});

test("markers go onto nodes that hold markup the tools cannot expand", async () => {
  load(`${HEAD}DD[]TR[cc:aa]SQ[bb])`);
  setTool("MA");
  await annotate(pt(1, 1));
  setTool("clear");
  await annotate(pt(4, 4));
  assert.equal(write(), `${HEAD}DD[]TR[cc:aa]MA[bb])`);
});

test("a drag stroke is one undo step; a cancelled stroke leaves the record as it was", async () => {
  load(`${HEAD})`);
  setTool("SQ");
  assert.ok(pressStroke(pt(0, 2), 1));
  moveStroke(pt(5, 2), 2); // another pointer is ignored
  moveStroke(null, 1); // outside the grid
  moveStroke(pt(5, 2), 1);
  moveStroke(pt(0, 2), 1); // back over visited points: no toggling
  endStroke();
  assert.deepEqual(S.route[0].props.SQ, ["ac", "bc", "cc", "dc", "ec", "fc"]);
  assert.equal(S.undoStack.length, 1);
  await history(true);
  assert.equal(write(), `${HEAD})`);

  const before = write();
  assert.ok(pressStroke(pt(1, 1), 7));
  moveStroke(pt(1, 4), 7);
  endStroke(true);
  assert.equal(write(), before);
  assert.equal(S.strokeActive, false);

  S.editing = false;
  assert.equal(pressStroke(pt(1, 1), 8), false, "no stroke in view mode");
  S.editing = true;
  setTool("upper");
  assert.equal(pressStroke(pt(1, 1), 9), false, "labels are no drag tool");
});
