// Whole-record edits and keyboard use of the editor in Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { browserSuite, openPage } from "../support/chromium.mjs";
import { ARTIFACTS } from "../support/xvfb.mjs";
import {
  loadRecord, clickPoint, displayPixel, pixelAt, moveText, message, record, press,
} from "./editor-helpers.mjs";

const suite = browserSuite();

const HEAD = "(;GM[1]FF[4]CA[UTF-8]AP[VennorEditor:0.4.0]SZ[9]";

test("new board, handicap, komi, player to move, colour flip and clearing, each undoable", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await page.selectOption("#size", "9");
  assert.equal(await message(page), "9路の新しい碁盤です。編集モードで石を打てます。");
  await page.selectOption("#handicap", "2");
  assert.equal(await page.locator("#handicap").inputValue(), "0", "the selector returns to 選択");
  assert.equal(await record(page), `${HEAD}KM[0.5]HA[2]AB[gc][cg]PL[W])\n`);
  assert.equal(await message(page), "2子の置碁を設定しました。白番・編集モードです。");

  await page.fill("#komi-input", "6.3");
  await page.press("#komi-input", "Enter");
  assert.equal(await message(page), "コミを0.5刻みの数値で入力してください。");
  assert.equal(await page.locator("#komi-input").inputValue(), "0.5");
  await page.fill("#komi-input", "6.5");
  await page.press("#komi-input", "Enter");
  assert.equal(await message(page), "コミを変更しました。");
  assert.match(await record(page), /KM\[6\.5\]/);

  await page.click("#turn");
  assert.match(await record(page), /PL\[B\]\)/);
  await page.click("#undo");
  assert.match(await record(page), /PL\[W\]\)/);

  await clickPoint(page, 4, 4); // White's first move
  await page.click("#flip-colors");
  assert.equal(await message(page), "白黒を反転しました。対局者・コミ・結果も入れ替えました。");
  assert.equal(await record(page), `${HEAD}KM[-6.5]HA[2]AW[gc][cg]PL[B];B[ee])\n`);

  await page.click("#layout-edit");
  await page.click("#tool-summary"); // the clear-board button sits in the tool pop-up
  await page.click("#clear-board");
  const dialog = page.locator("#app-confirm-dialog");
  assert.equal(await dialog.locator(".dialog-message").textContent(), "棋譜と盤上のすべての石・記号を消去しますか？");
  await press(dialog, "続ける");
  assert.equal(await record(page), `${HEAD}KM[0])\n`);
  await page.click("#undo");
  assert.equal(await record(page), `${HEAD}KM[-6.5]HA[2]AW[gc][cg]PL[B];B[ee])\n`);

  // Handicap is refused below 7 lines.
  await page.selectOption("#size", "6");
  await press(page.locator("#app-confirm-dialog"), "続ける");
  await page.selectOption("#handicap", "3");
  assert.equal(await message(page), "置碁の設定は7路以上で使用できます。");
  await page.screenshot({ path: path.join(ARTIFACTS, "editor-edit-mode.png") });
  assert.deepEqual(errors, []);
  await page.close();
});

test("keyboard: focus frame and Enter on the board, Delete removes the tail, tabs follow arrows", async () => {
  const { page } = await openPage(suite.browser.context, suite.server.url);
  await loadRecord(page, "(;SZ[9];B[aa];W[ba];B[ca])", { editing: true, index: 3 });
  await page.locator("#board").focus();
  await page.keyboard.press("ArrowRight"); // the focus frame appears on the last move, ca, then moves down to cb
  await page.keyboard.press("Shift+ArrowDown");
  await page.keyboard.press("Enter");
  assert.equal(await record(page), "(;SZ[9];B[aa];W[ba];B[ca];W[cb])\n");
  await page.keyboard.press("Delete");
  assert.equal(await message(page), "表示中の局面とその先を削除しました。取り消しで元に戻せます。");
  assert.equal(await record(page), "(;SZ[9];B[aa];W[ba];B[ca])\n");
  assert.equal(await page.locator("#board.delete-key-focus").count(), 1);
  await page.keyboard.press("ArrowLeft");
  assert.equal(await page.locator("#board.delete-key-focus").count(), 0);

  // The frame now sits on bb. A click that only reports (an occupied point) still takes it away.
  const teal = ([r, g, b]) => r < 60 && g > 80 && g < 130 && b > 95 && b < 145;
  const bb = await displayPixel(page, 1, 1);
  const gap = (await displayPixel(page, 2, 1)).px - bb.px;
  const frameEdge = [bb.px + 0.45 * gap, bb.py];
  assert.ok(teal(await pixelAt(page, ...frameEdge)), "the keyboard frame is drawn");
  await clickPoint(page, 0, 0);
  assert.equal(await record(page), "(;SZ[9];B[aa];W[ba];B[ca])\n");
  assert.ok(!teal(await pixelAt(page, ...frameEdge)), "the click took the frame away");

  // Delete pressed with the focus outside the board: an arrow key there still ends the style.
  await page.evaluate(() => document.activeElement?.blur());
  await page.keyboard.press("Delete");
  assert.equal(await page.locator("#board.delete-key-focus").count(), 1);
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.locator("#board.delete-key-focus").count(), 0);
  await page.click("#undo");

  await page.locator("#tab-analysis").focus();
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.locator("#tab-match").getAttribute("aria-selected"), "true");
  await page.keyboard.press("End");
  assert.equal(await page.locator("#tab-engine").getAttribute("aria-selected"), "true");
  await page.keyboard.press("Home");
  assert.equal(await page.locator("#pane-analysis").isVisible(), true);
  assert.equal(await moveText(page), "手数3／3手", "arrows on the board moved the focus, not the step");
  await page.close();
});

test("the record lock switches to view mode and keeps moves from being recorded", async () => {
  const { page } = await openPage(suite.browser.context, suite.server.url);
  await page.check("#board-lock");
  assert.equal(await message(page), "閲覧モードです。棋譜は変更されません。");
  assert.equal(await page.locator("#pass").isDisabled(), true);
  await clickPoint(page, 3, 3);
  assert.equal(await moveText(page), "手数0／0手");
  const refused = await page.evaluate(() => {
    try { Vennor.playAnalysisMove(60, Vennor.peekAnalysisSnapshot()); return ""; } catch (e) { return e.message; }
  });
  assert.equal(refused, "棋譜のロックを解除してから着手してください。");
  await page.uncheck("#board-lock");
  await clickPoint(page, 3, 3);
  assert.equal(await moveText(page), "手数1／1手");
  await page.close();
});
