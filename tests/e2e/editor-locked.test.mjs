// A locked record and records holding moves the user has not confirmed, in Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserSuite, openPage } from "../support/chromium.mjs";
import { loadRecord, clickPoint, moveText, record, messageSoon, press } from "./editor-helpers.mjs";
import { editorState, message } from "./records-helpers.mjs";

const suite = browserSuite();

// Move 3 repeats move 2's point: a pending irregular move on the main line.
const PENDING = "(;GM[1]FF[4]SZ[9];B[aa];W[bb];W[bb]XVNPENDING[1];B[cc];W[dd])";

const loadFile = (page, name, text) =>
  page.setInputFiles("#file-input", { name, mimeType: "application/octet-stream", buffer: Buffer.from(text) });

test("loading stops before a pending move; a locked record never asks, an unlocked one asks at that step", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await loadFile(page, "pending.sgf", PENDING);
  await page.waitForFunction(() => /^SGFを読み込みました/.test(document.getElementById("message").textContent));
  assert.deepEqual(await message(page),
    { text: "SGFを読み込みました。3手目が未確認の例外着手のため、その前の局面を表示しています。", error: false });
  assert.equal(await moveText(page), "手数2／5手");

  // Locked: moving on stops at the same step and says why; nothing is asked and nothing changes.
  for (const button of ["#next", "#last"]) {
    await page.click(button);
    assert.deepEqual(await message(page),
      { text: "3手目は確認が必要な着手です。棋譜のロックを解除すると選択できます。", error: true }, button);
    assert.equal(await moveText(page), "手数2／5手");
    assert.equal(await page.locator("#conflict").count(), 0);
  }

  // Unlocked: the question comes at the step before the move; cancelling leaves the board there.
  await page.evaluate(() => document.getElementById("edit").click());
  await page.click("#first");
  await page.click("#last");
  const conflict = page.locator("#conflict");
  await conflict.waitFor();
  assert.equal(await moveText(page), "手数2／5手");
  await press(conflict, "移動をやめる");
  assert.equal(await messageSoon(page, "手順移動を中止しました。未確認の着手はそのまま残っています。"),
    "手順移動を中止しました。未確認の着手はそのまま残っています。");
  assert.equal(await moveText(page), "手数2／5手");
  assert.equal(await record(page), PENDING.replace("GM[1]FF[4]", "GM[1]FF[4]") + "\n");
  assert.deepEqual(errors, []);
  await page.close();
});

test("no editing entry point changes a locked record", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  // Move 2 has a variation (shown), move 4 is pending; the comment field holds a draft-free text.
  const text = "(;GM[1]SZ[9]C[root];B[cc](;W[gg])(;W[gc];B[gg];B[gg]XVNPENDING[1]))";
  await loadRecord(page, text, { editing: true });
  await page.evaluate(async () => {
    const { S } = await import("/editor/state.js");
    const { rebuild } = await import("/editor/session.js");
    const { refresh } = await import("/editor/refresh.js");
    S.choices.set(S.root.children[0], 1);
    S.index = 3;
    rebuild();
    S.undoStack.push({ sgf: GoSgf.write(S.root), selected: [], index: 0, size: 9 });
    refresh();
  });
  await page.evaluate(() => document.getElementById("view").click());
  assert.equal((await editorState(page)).editing, false);
  assert.equal(await page.locator("#board-lock").isChecked(), true);
  const before = await record(page);

  const module = (path, name, ...args) => page.evaluate(async ([path, name, args]) => {
    const m = await import(path);
    try { return await m[name](...args); } catch (error) { return "thrown: " + error.message; }
  }, [path, name, args]);
  const entryPoints = [
    ["board click", () => clickPoint(page, 4, 4)],
    ["pass", () => page.evaluate(() => document.getElementById("pass").click())],
    ["moving past the pending move", () => page.click("#last")],
    ["clear board", () => module("/editor/record-edits.js", "clearBoard")],
    ["colour flip", () => page.evaluate(() => document.getElementById("flip-colors").click())],
    ["player to move", () => module("/editor/edit.js", "switchTurn")],
    ["comment", () => page.evaluate(() => { document.getElementById("comment-edit").value = "x"; })
      .then(() => module("/editor/edit.js", "applyComment"))],
    ["game information", () => module("/editor/record-edits.js", "applyInfo")],
    ["promote", () => module("/editor/edit.js", "promote")],
    ["delete variation", () => module("/editor/edit.js", "deleteBranch")],
    ["delete tail", () => module("/editor/edit.js", "deleteTail")],
    ["insert", () => module("/editor/edit.js", "startOrFinishInsert")],
    ["undo", () => module("/editor/history.js", "history", true)],
    ["analysis move", () => page.evaluate(() => {
      try { Vennor.playAnalysisMove(40, Vennor.peekAnalysisSnapshot()); return "played"; } catch (e) { return e.message; }
    })],
  ];
  for (const [name, action] of entryPoints) {
    await action();
    assert.equal(await record(page), before, name);
    assert.equal((await editorState(page)).editing, false, name);
    assert.equal(await page.locator("dialog[open]").count(), 0, `${name}: no question is asked`);
    // The comment draft of one row must not make the next row ask about it.
    await page.evaluate(async () => {
      const { clearDrafts } = await import("/editor/history.js");
      clearDrafts();
    });
  }
  for (const id of ["clear-board", "turn", "apply-comment", "undo", "promote", "delete-branch", "insert"]) {
    assert.equal(await page.locator("#" + id).isDisabled(), true, `${id} is disabled while locked`);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("a record whose saved form would pass 2 MB is refused at load with the reason", async () => {
  const { page } = await openPage(suite.browser.context, suite.server.url);
  // 2,097,152 characters as read; saving adds the character set and the komi.
  const head = "(;GM[1]SZ[9]C[";
  const text = head + "x".repeat(2097152 - head.length - 2) + "])";
  await page.evaluate((text) => Vennor.pasteRecord(text), text);
  assert.deepEqual(await message(page),
    { text: "読込みできませんでした：保存するSGFが上限の2MB（2,097,152文字）を超えます", error: true });
  assert.equal((await editorState(page)).sgf.length < 1000, true);
  await page.close();
});
