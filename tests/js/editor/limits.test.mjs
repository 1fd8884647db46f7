// The editor on records at the limits a user meets: deep variation nesting and the size of the saved form.
import { test } from "node:test";
import assert from "node:assert/strict";
import { GoSgf } from "../../../web/core/sgf.js";
import { S } from "../../../web/editor/state.js";
import { place } from "../../../web/editor/edit.js";
import { history, transaction } from "../../../web/editor/history.js";
import { serializedText, exportText, checkSavedForm } from "../../../web/editor/record-rules.js";
import { currentKomi } from "../../../web/editor/session.js";
import { load, write } from "./helpers.mjs";

/** `levels` moves down the main line, each with an alternative: every move a branch point. */
function reviewRecord(levels) {
  const root = GoSgf.node({ GM: ["1"], SZ: ["19"] });
  let node = root;
  for (let i = 0; i < levels; i++) {
    const x = i % 19, y = Math.floor(i / 19);
    const colour = i % 2 ? "W" : "B";
    const main = GoSgf.node({ [colour]: [String.fromCharCode(97 + x, 97 + y)] });
    // The alternatives play on the far half of the board, the main line on the near half.
    const other = GoSgf.node({ [colour]: [String.fromCharCode(97 + x, 115 - y)] });
    node.children.push(main, other);
    node = main;
  }
  return GoSgf.write(root);
}

test("a record branched at each of 200 moves loads, takes a move at its deepest point, saves and undoes", async () => {
  const text = reviewRecord(200);
  assert.ok(text.startsWith("(;GM[1]SZ[19](;B[aa](;W[ba](;B[ca]"));
  load(text);
  S.index = S.route.length - 1;
  assert.equal(S.index, 200);
  assert.equal(write(), text);

  // Three moves at the deepest point, the second one a new variation there.
  const deepest = S.route[200];
  assert.equal(place(18 * 19 + 18), true);
  S.index = 200;
  assert.equal(place(18 * 19 + 17), true);
  assert.equal(deepest.children.length, 2);
  assert.equal(place(18 * 19 + 16), true);
  assert.equal(S.undoStack.length, 3);

  // Saved, the record reads back identical.
  const saved = exportText(serializedText(S.root, currentKomi()), S.size);
  const reread = GoSgf.parse(saved);
  assert.equal(GoSgf.write(reread.root), serializedText(S.root, currentKomi()));

  // Undo step by step back to the loaded record, and redo forward again.
  const states = [];
  for (let i = 0; i < 3; i++) {
    states.push(write());
    await history(true);
  }
  assert.equal(write(), text);
  assert.equal(S.undoStack.length, 0);
  for (let i = 2; i >= 0; i--) {
    await history(false);
    assert.equal(write(), states[i]);
  }
});

test("an undo entry that cannot be applied leaves record and history as they were", async () => {
  load("(;SZ[9])");
  place(0);
  place(1);
  S.undoStack[0] = { ...S.undoStack[0], sgf: "(;SZ[9];B[aa]" };
  const before = write();
  await history(true);
  assert.equal(S.undoStack.length, 1);
  await history(true);
  assert.equal(write(), "(;SZ[9];B[aa])\n");
  const entries = S.undoStack.length + S.redoStack.length;
  await history(true);
  assert.equal(write(), "(;SZ[9];B[aa])\n", "the record stays at the last good state");
  assert.equal(S.undoStack.length + S.redoStack.length, entries, "no history step is lost");
  await history(false);
  assert.equal(write(), before);
});

test("no edit may push the saved form past 2 MB", () => {
  // The comment fills the record to the last character that its saved form allows.
  const head = "(;SZ[9]CA[UTF-8]KM[0]C[";
  const room = 2097152 - head.length - "])\n".length;
  const full = head + "x".repeat(room) + "])";
  load(full);
  assert.equal(serializedText(S.root, currentKomi()).length, 2097152);
  assert.doesNotThrow(() => checkSavedForm(S.root, currentKomi()));
  const before = write();
  assert.equal(place(0), false, "a move would make the saved form too long");
  assert.equal(write(), before);
  assert.equal(S.undoStack.length, 0);
  assert.equal(transaction(() => { S.root.props.GN = ["x"]; }, ""), false);
  assert.equal(write(), before);
  // A record whose saved form is longer (here by a game name) is refused before any work is done on it.
  S.root.props.GN = ["x"];
  assert.throws(() => checkSavedForm(S.root, currentKomi()), { message: "保存するSGFが上限の2MB（2,097,152文字）を超えます" });
});
