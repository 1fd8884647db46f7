// The recovery copy in Chromium: two windows of one origin sharing the one stored copy.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserSuite, openPage } from "../support/chromium.mjs";
import { editorState, answerConfirm } from "./records-helpers.mjs";
import { clickPoint } from "./editor-helpers.mjs";

const KEY = "rove-standalone-recovery-v1";
const suite = browserSuite();

async function open() {
  const opened = await openPage(suite.browser.context, suite.server.url);
  await opened.page.click("#tab-save");
  return opened;
}
const stored = (page) => page.evaluate((key) => localStorage.getItem(key), KEY);
const status = (page) => page.locator("#recovery-status").textContent();

async function clearStore() {
  const { page } = await openPage(suite.browser.context, suite.server.url);
  await page.evaluate(() => localStorage.clear());
  await page.close();
}

test("two windows: automatic save, pending copy, asking before replacing, storage event, restore, delete", async () => {
  await clearStore();
  const { page: a, errors } = await open();
  assert.equal(await status(a), "");
  await a.waitForTimeout(900);
  assert.equal(await stored(a), null, "the untouched start state is never stored");

  await a.click("#tab-moves");
  // Typing arms the 700 ms timer; a 300 ms timer armed in the same task always fires before it,
  // however busy the machine, so the copy is checked before the automatic save can have run.
  const early = await a.evaluate((key) => {
    const box = document.getElementById("comment-edit");
    box.value = "メモ";
    box.dispatchEvent(new Event("input", { bubbles: true }));
    return new Promise((resolve) => setTimeout(() => resolve(localStorage.getItem(key)), 300));
  }, KEY);
  assert.equal(early, null, "not before 700 ms");
  await a.waitForFunction((key) => localStorage.getItem(key) !== null, KEY);
  const first = JSON.parse(await stored(a));
  assert.deepEqual([first.version, first.comment, first.editing, first.snapshot.size, first.snapshot.name],
    [1, "メモ", true, 19, "rove.sgf"]);
  assert.equal(first.info.length, 8);
  assert.match(await status(a), /^端末内に一時保存しました（\d\d:\d\d:\d\d）$/);

  const { page: b } = await open();
  assert.equal(await status(b), "前回の一時保存があります。「復元」で読み込めます。");
  await b.selectOption("#size", "9");
  await clickPoint(b, 4, 4);
  await b.waitForTimeout(900);
  assert.equal(JSON.parse(await stored(b)).comment, "メモ", "a pending copy is not overwritten automatically");

  await b.click("#recovery-save");
  const asked = await answerConfirm(b, "続ける");
  assert.equal(asked.text, "端末内にある一時保存を、現在の棋譜で置き換えますか？");
  assert.equal(JSON.parse(await stored(b)).snapshot.size, 9);
  await a.waitForFunction(() => document.getElementById("recovery-status").textContent.startsWith("別の画面"));
  assert.equal(await status(a), "別の画面で一時保存が変更されました。復元または保存の前に確認してください。");

  // Window A still holds an unapplied comment: it is asked about first, then the restore itself.
  await a.click("#tab-save");
  await a.click("#recovery-restore");
  assert.match((await answerConfirm(a, "続ける")).text, /^「反映」していない文章があります。/);
  const restoreAsk = await answerConfirm(a, "続ける");
  assert.match(restoreAsk.text, /^\d{4}年\d{1,2}月\d{1,2}日 \d\d:\d\d:\d\d の一時保存を復元しますか？現在の棋譜を置き換えます。$/);
  await a.waitForFunction(() => document.getElementById("recovery-status").textContent === "一時保存を復元しました。");
  const state = await editorState(a);
  assert.deepEqual([state.size, state.dirty, state.editing, state.index], [9, true, true, 1]);
  assert.match(state.sgf, /;B\[ee\]\)/);
  assert.equal(await a.inputValue("#size"), "9");

  await a.click("#recovery-delete");
  assert.equal((await answerConfirm(a, "続ける")).text, "この端末の一時保存を削除しますか？表示中の棋譜は残ります。");
  assert.equal(await status(a), "端末内の一時保存を削除しました。");
  assert.equal(await stored(a), null);
  assert.equal((await editorState(a)).size, 9, "the shown record stays");
  await a.click("#recovery-restore");
  assert.equal(await status(a), "一時保存はありません。");
  assert.deepEqual(errors, []);
  await a.close();
  await b.close();
});

function copyText(snapshot = {}, extra = {}) {
  return JSON.stringify({
    version: 1, time: Date.UTC(2026, 0, 2, 3, 4, 5), editing: false, input: "(;GM[1]SZ[5])", comment: "",
    info: [["PB", "太郎"]],
    snapshot: { sgf: "(;GM[1]SZ[9];B[aa];W[bb])", selected: [], index: 1, size: 9, name: "kept.sgf", dirty: false, serial: 1, ...snapshot },
    ...extra,
  });
}

test("restore checks the stored copy, puts back the fields, and pagehide saves a dirty record at once", async () => {
  await clearStore();
  const { page, errors } = await open();
  for (const [text, expected] of [
    [copyText({ size: 13 }), "復元できません：盤の大きさが一致しません"],
    ["{broken", "復元できません：保存データが不正です"],
    [copyText({ selected: [[1, -2]] }), "復元できません：保存データが不正です"],
  ]) {
    await page.evaluate(([key, text]) => localStorage.setItem(key, text), [KEY, text]);
    await page.click("#recovery-restore");
    assert.equal(await status(page), expected);
  }
  assert.equal((await editorState(page)).size, 19, "a failed restore leaves the record alone");

  await page.evaluate(([key, text]) => localStorage.setItem(key, text), [KEY, copyText()]);
  await page.click("#recovery-restore");
  await answerConfirm(page, "続ける");
  const state = await editorState(page);
  assert.deepEqual([state.name, state.editing, state.dirty, state.index, state.size], ["kept.sgf", false, true, 1, 9]);
  assert.equal(await page.inputValue("#sgf"), "(;GM[1]SZ[5])");
  assert.equal(await page.inputValue("[data-info-prop=PB]"), "太郎");

  // Leaving the page saves a dirty record without waiting for the timer.
  await page.evaluate((key) => localStorage.removeItem(key), KEY);
  await page.click("#recovery-delete");
  await answerConfirm(page, "続ける");
  await page.click("#board-lock");
  await clickPoint(page, 6, 6);
  // The restored player name is an unapplied draft: playing asks first.
  await answerConfirm(page, "続ける");
  await page.waitForFunction(() => document.getElementById("move").textContent.startsWith("手数2"));
  await page.evaluate(() => window.dispatchEvent(new PageTransitionEvent("pagehide")));
  const saved = JSON.parse(await stored(page));
  assert.match(saved.snapshot.sgf, /W\[gg\]/);

  // Unticking automatic saving stops it.
  await page.click("#recovery-auto");
  await page.evaluate((key) => localStorage.removeItem(key), KEY);
  await page.click("#recovery-delete");
  await answerConfirm(page, "続ける");
  await clickPoint(page, 2, 6);
  await page.waitForTimeout(900);
  assert.equal(await stored(page), null);
  assert.deepEqual(errors, []);
  await page.close();
});
