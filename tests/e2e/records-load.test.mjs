// Opening records in Chromium: the file input, drops, pasting, the replace dialog and host drops.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { browserSuite, openPage } from "../support/chromium.mjs";
import { editorState, message, answerConfirm, dropFiles, SGF_9 } from "./records-helpers.mjs";
import { clickPoint } from "./editor-helpers.mjs";

const NGF = fs.readFileSync(new URL("../fixtures/formats/sample-sjis.ngf", import.meta.url));
const LOADED = "SGFを読み込みました。閲覧モードで最終手の局面を表示しています。";

const suite = browserSuite();

test("the file input loads a record with the chosen encoding; names and sizes are checked first", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  let replaced = 0;
  await page.exposeFunction("countReplaced", () => { replaced++; });
  await page.evaluate(() => window.addEventListener("rove-record-replaced", () => window.countReplaced()));

  await page.setInputFiles("#file-input", { name: "notes.txt", mimeType: "text/plain", buffer: Buffer.from(SGF_9) });
  assert.deepEqual(await message(page), { text: "読込みできません：対応形式はSGF・NGF・UGF・UGI・GIB・MGTです", error: true });
  const big = Buffer.alloc(3 * 1024 * 1024, 0x20);
  await page.setInputFiles("#file-input", { name: "big.sgf", mimeType: "application/octet-stream", buffer: big });
  assert.deepEqual(await message(page), { text: "読込みできません：棋譜ファイルは2MB以内にしてください", error: true });
  assert.equal(replaced, 0);

  await page.click("#tab-record");
  await page.click("#load-menu summary");
  await page.selectOption("#encoding", "shift_jis");
  await page.setInputFiles("#file-input", { name: "KIFU.NGF", mimeType: "application/octet-stream", buffer: NGF });
  await page.waitForFunction(() => document.getElementById("move").textContent === "手数5／5手");
  const state = await editorState(page);
  assert.match(state.sgf, /GN\[名人戦 第一局\]/);
  assert.equal(state.name, "KIFU.sgf");
  assert.deepEqual([state.editing, state.dirty, state.index, state.last, state.size], [false, false, 5, 5, 19]);
  assert.deepEqual(await message(page), { text: LOADED, error: false });
  assert.equal(replaced, 1);

  // A broken record changes nothing and says why.
  await page.setInputFiles("#file-input", { name: "bad.sgf", mimeType: "application/octet-stream", buffer: Buffer.from("(;GM[1]SZ[9];B[aa];W[aa])") });
  await page.waitForFunction(() => document.getElementById("message").textContent.startsWith("読込みできませんでした"));
  assert.match((await message(page)).text, /^読込みできませんでした：2手付近：/);
  assert.equal((await editorState(page)).name, "KIFU.sgf");
  assert.deepEqual(errors, []);
  await page.close();
});

test("drops over the board load one file; two files are refused; the SGF text field loads and exports", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await dropFiles(page, "#board", [["a.sgf", SGF_9], ["b.sgf", SGF_9]]);
  assert.deepEqual(await message(page), { text: "棋譜ファイルは１つずつ読み込んでください", error: true });
  assert.equal((await editorState(page)).name, "rove.sgf");

  // A drag over the board marks the drop zone; elsewhere it is accepted but not marked.
  const marked = await page.evaluate(() => {
    const data = new DataTransfer();
    data.items.add(new File(["x"], "x.sgf"));
    const over = (node) => {
      const event = new DragEvent("dragover", { dataTransfer: data, bubbles: true, cancelable: true });
      node.dispatchEvent(event);
      return [event.defaultPrevented, document.getElementById("board-area").classList.contains("file-dragover")];
    };
    return [over(document.getElementById("board")), over(document.querySelector(".ws-footer"))];
  });
  assert.deepEqual(marked, [[true, true], [true, false]]);

  await dropFiles(page, "#board", [["game.sgf", SGF_9]]);
  await page.waitForFunction(() => document.getElementById("record-title").textContent === "game");
  let state = await editorState(page);
  assert.deepEqual([state.name, state.index, state.editing], ["game.sgf", 5, false]);
  assert.equal(await page.evaluate(() => document.getElementById("board-area").classList.contains("file-dragover")), false);

  // Export fills the text field (oriented as shown); the field loads under "rove.sgf".
  await page.click("#tab-record");
  await page.click("#rotate-right");
  await page.click("#export-text");
  const exported = await page.inputValue("#sgf");
  assert.match(exported, /CA\[UTF-8\]/);
  assert.match(exported, /KM\[0\]/);
  assert.match(exported, /;B\[gc\]/, "cc turned right on 9 lines is gc");
  await page.fill("#sgf", "(;GM[1]SZ[13];B[aa])");
  await page.click("#import-text");
  state = await editorState(page);
  assert.deepEqual([state.size, state.name, state.rotation], [13, "rove.sgf", 0]);
  assert.equal(await page.inputValue("#sgf"), "", "the field is emptied when the record changes");
  assert.equal(await page.inputValue("#size"), "13");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a dirty record asks before it is replaced; an untouched or emptied one does not", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await page.selectOption("#size", "9");
  await clickPoint(page, 4, 4);
  assert.equal((await editorState(page)).dirty, true);

  const pending = page.evaluate((text) => Vennor.pasteRecord(text), SGF_9);
  const asked = await answerConfirm(page, "キャンセル");
  assert.deepEqual(asked, { title: "別の棋譜を読み込みますか？", text: "現在の変更内容が保存されない可能性があります。" });
  assert.equal(await pending, false);
  assert.match((await editorState(page)).sgf, /;B\[ee\]\)/);

  const again = page.evaluate((text) => Vennor.pasteRecord(text), SGF_9);
  const focused = await page.evaluate(() => document.activeElement.textContent);
  assert.equal(focused, "キャンセル", "cancel is focused first");
  await answerConfirm(page, "読み込む");
  assert.equal(await again, true);
  assert.equal((await editorState(page)).name, "貼り付けた棋譜.sgf");

  // Undo back to an empty start: dirty, but nothing to lose, so no dialog.
  await page.selectOption("#size", "9");
  await clickPoint(page, 2, 2);
  await page.click("#undo");
  assert.equal((await editorState(page)).dirty, true);
  assert.equal(await page.evaluate((text) => Vennor.pasteRecord(text), SGF_9), true);
  assert.equal(await page.locator("#app-confirm-dialog").count(), 0);

  // An unapplied comment is protected too.
  await page.click("#tab-moves");
  await page.click("#board-lock");
  await page.fill("#comment-edit", "下書き");
  const third = page.evaluate((text) => Vennor.pasteRecord(text), "(;GM[1]SZ[5])");
  await answerConfirm(page, "キャンセル");
  assert.equal(await third, false);
  assert.deepEqual(errors, []);
  await page.close();
});

test("pasting: Ctrl+V on the board, right click reads the clipboard, the dialog when it is empty", async () => {
  await suite.browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: suite.server.url.replace(/\/$/, "") });
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await page.focus("#board");
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData("text/plain", text);
    document.getElementById("board").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
  }, SGF_9);
  await page.waitForFunction(() => document.getElementById("move").textContent === "手数5／5手");
  assert.equal((await editorState(page)).name, "貼り付けた棋譜.sgf");

  await page.evaluate(() => navigator.clipboard.writeText("(;GM[1]SZ[7];B[aa];W[bb])"));
  await page.click("#board", { button: "right" });
  await page.waitForFunction(() => document.getElementById("move").textContent === "手数2／2手");
  assert.equal((await editorState(page)).size, 7);
  assert.equal(await page.evaluate(() => document.activeElement.id), "board");

  // Blank clipboard: the dialog; a failed load opens it again; a good one closes it.
  await page.evaluate(() => navigator.clipboard.writeText("  "));
  await page.click("#tab-record");
  await page.click("#load-menu summary");
  await page.click("#paste-board");
  const dialog = page.locator("#paste-dialog");
  await dialog.waitFor();
  assert.equal(await dialog.locator("textarea").getAttribute("placeholder"), "(;GM[1]…)");
  await dialog.locator("textarea").fill("not a record");
  await dialog.getByRole("button", { name: "読込み" }).click();
  await page.waitForFunction(() => document.getElementById("paste-dialog").open);
  assert.match((await message(page)).text, /^読込みできませんでした：/);
  await dialog.locator("textarea").fill("(;GM[1]SZ[5];B[cc])");
  await dialog.getByRole("button", { name: "読込み" }).click();
  await page.waitForFunction(() => document.getElementById("move").textContent === "手数1／1手");
  assert.equal(await page.evaluate(() => document.getElementById("paste-dialog").open), false);
  assert.equal(await page.evaluate(() => document.getElementById("load-menu").open), false, "a load closes the load menu");

  // More than 2 MiB of UTF-8 is refused before parsing.
  assert.equal(await page.evaluate(() => Vennor.pasteRecord("碁".repeat(700000))), false);
  assert.deepEqual(await message(page), { text: "棋譜は2MB以内にしてください", error: true });
  assert.deepEqual(errors, []);
  await page.close();
});

test("host drops: drag feedback, errors, loading with the focus, a pending drop without it, tickets", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  const status = () => page.evaluate(() => {
    const line = document.getElementById("drop-status");
    return line.hidden ? "" : line.textContent;
  });
  const bytes = [...Buffer.from(SGF_9)];
  await page.evaluate(() => Vennor.nativeDrag("enter"));
  assert.equal(await status(), "棋譜ファイルをここへドロップしてください");
  assert.equal(await page.evaluate(() => document.getElementById("board-area").classList.contains("file-dragover")), true);
  await page.evaluate(() => Vennor.nativeDrag("leave"));
  assert.equal(await status(), "");

  assert.equal(await page.evaluate(() => Vennor.nativeDrop({ error: "ファイルを読めません", x: 0, y: 0 })), false);
  assert.equal(await status(), "ファイルを読めません");
  assert.deepEqual(await message(page), { text: "ファイルを読めません", error: true });

  assert.equal(await page.evaluate(() => document.hasFocus()), true);
  assert.equal(await page.evaluate((bytes) => Vennor.nativeDrop({ name: "dropped.sgf", bytes, x: 5, y: 5 }), bytes), true);
  assert.equal((await editorState(page)).name, "dropped.sgf");
  assert.equal(await status(), "");

  // Without the focus the newest drop is kept; an older one that was still waiting gives up.
  const timing = await page.evaluate(async (bytes) => {
    document.hasFocus = () => false;
    const started = performance.now();
    const first = Vennor.nativeDrop({ name: "first.sgf", bytes, x: 0, y: 0 });
    await new Promise((r) => setTimeout(r, 120));
    const second = Vennor.nativeDrop({ name: "second.sgf", bytes, x: 0, y: 0 });
    return { results: [await first, await second], ms: performance.now() - started };
  }, bytes);
  assert.deepEqual(timing.results, [false, false]);
  assert.ok(timing.ms >= 1000, `waited ${timing.ms} ms`);
  assert.equal(await status(), "second.sgf を受け取りました。読込みボタンで開けます。");
  assert.equal(await page.locator("#drop-notice-text").textContent(), "second.sgf を受け取りました。読込みボタンを押してください。");
  assert.equal((await editorState(page)).name, "dropped.sgf", "nothing loaded yet");
  await page.click("#drop-load");
  await page.waitForFunction(() => document.getElementById("drop-notice").hidden);
  assert.equal((await editorState(page)).name, "second.sgf");

  // "中止" forgets the kept file.
  await page.evaluate((bytes) => Vennor.nativeDrop({ name: "third.sgf", bytes, x: 0, y: 0 }), bytes);
  await page.click("#drop-cancel");
  assert.equal(await status(), "読込みを中止しました。");
  assert.equal(await page.locator("#drop-notice").isHidden(), true);
  assert.equal((await editorState(page)).name, "second.sgf");
  assert.deepEqual(errors, []);
  await page.close();
});

test("loadAnalysisSnapshot follows the saved line; loadSgf marks edits and goes to a move", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  const tree = "(;GM[1]SZ[9];B[aa](;W[bb];B[cc])(;W[dd];B[ee];W[ff]))";
  assert.equal(await page.evaluate((sgf) => Vennor.loadAnalysisSnapshot({ sgf, path: [0, 1, 0], index: 2 }), tree), true);
  let state = await editorState(page);
  assert.deepEqual([state.name, state.index, state.last, state.editing], ["解析付き棋譜.sgf", 2, 4, false]);
  assert.equal(await page.evaluate(() => Vennor.peekAnalysisSnapshot().path.join()), "0,1,0,0");

  assert.equal(await page.evaluate((sgf) => Vennor.loadAnalysisSnapshot({ sgf, path: [0, 5], index: 1 }), tree), false);
  assert.equal((await message(page)).text, "読込みできませんでした：保存された変化が不正です。");
  assert.equal((await editorState(page)).index, 2, "the open record is untouched");

  assert.equal(await page.evaluate(() => Vennor.loadSgf("(;GM[1]SZ[9];B[aa];W[bb];B[cc])", "画像.sgf", "x", { edited: true })), true);
  state = await editorState(page);
  assert.deepEqual([state.name, state.index, state.editing, state.dirty], ["画像.sgf", 0, true, true]);
  // The edited record has content: the next load asks, then shows the first step reaching move 2.
  const next = page.evaluate(() => Vennor.loadSgf("(;GM[1]SZ[9];B[aa];AB[ii];W[bb];B[cc])", "b.sgf", 2));
  await answerConfirm(page, "読み込む");
  assert.equal(await next, true);
  state = await editorState(page);
  assert.deepEqual([state.name, state.index, state.editing, state.dirty], ["b.sgf", 3, false, false]);
  assert.deepEqual(errors, []);
  await page.close();
});
