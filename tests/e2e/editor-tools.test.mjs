// Board tools in Chromium: the tool table by mouse and keyboard, drag strokes, the pop-up's states.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { browserSuite, openPage } from "../support/chromium.mjs";
import { ARTIFACTS } from "../support/xvfb.mjs";
import { loadRecord, clickPoint, displayPixel, message, record } from "./editor-helpers.mjs";

const suite = browserSuite();

async function chooseTool(page, name) {
  await page.click("#layout-edit");
  if (!(await page.locator("#tool-popup").evaluate((d) => d.open))) await page.click("#tool-summary");
  await page.locator("#tool-table .tool-button", { hasText: name }).first().click();
}

/** Presses at one record point, drags through the others and releases (steps: pointer moves per leg). */
async function drag(page, points, { release = true, steps = 1 } = {}) {
  const first = await displayPixel(page, ...points[0]);
  await page.mouse.move(first.px, first.py);
  await page.mouse.down();
  for (const p of points.slice(1)) {
    const { px, py } = await displayPixel(page, ...p);
    await page.mouse.move(px, py, { steps });
  }
  if (release) await page.mouse.up();
}

test("every tool of the table edits the shown node by click and by keyboard", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  // [button text, record after one click at (2,2) on an empty 9-line board]
  const table = [
    ["黒石", "AB[cc]"], ["白石", "AW[cc]"], ["三角", "TR[cc]"], ["四角", "SQ[cc]"], ["丸", "CR[cc]"],
    ["バツ", "MA[cc]"], ["網掛け", "DD[cc]"], ["英大文字", "LB[cc:A]"], ["英小文字", "LB[cc:a]"],
    ["数字", "LB[cc:1]"], ["文章入力", "LB[cc:A]XVNTEXT[cc]"],
  ];
  for (const [name, written] of table) {
    await loadRecord(page, "(;SZ[9])", { editing: true });
    await chooseTool(page, name);
    assert.equal(await message(page), "盤上の交点を押して編集してください。");
    assert.equal(await page.locator("#tool-summary").textContent(), name.startsWith("文章") ? "文章入力" : await page.locator("#tool").evaluate((s) => s.selectedOptions[0].textContent));
    await clickPoint(page, 2, 2);
    assert.equal(await record(page), `(;SZ[9]${written})\n`, name);
    assert.equal(await message(page), "盤上の編集を反映しました。");
    // The keyboard: the first arrow shows the focus frame where the click left it (no move on this
    // record), the second moves it one point right, and Enter applies the tool there.
    await page.locator("#board").focus();
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("ArrowRight");
    await page.keyboard.press("Enter");
    assert.match(await record(page), /\[dc/, `${name} by keyboard`);
  }
  // The eraser takes stones and marks, not the move.
  await loadRecord(page, "(;SZ[9];B[ee]TR[ee]LB[cc:Q];AB[dd]AW[ff])", { editing: true, index: 2 });
  await chooseTool(page, "要素を削除");
  await clickPoint(page, 3, 3);
  await clickPoint(page, 5, 5);
  assert.equal(await record(page), "(;SZ[9];B[ee]TR[ee]LB[cc:Q];)\n");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the pop-up: summary, label row, empty label text, closing returns to play", async () => {
  const { page } = await openPage(suite.browser.context, suite.server.url);
  await loadRecord(page, "(;SZ[9])", { editing: true });
  await chooseTool(page, "文章入力");
  assert.equal(await page.locator("#tool-popup").evaluate((d) => d.open), true, "the label tool keeps the pop-up open");
  assert.equal(await page.locator("#label-row").isVisible(), true);
  await page.fill("#label-text", "");
  await clickPoint(page, 1, 1);
  assert.equal(await message(page), "編集を反映できませんでした：配置する文字を入力してください。");
  assert.equal(await record(page), "(;SZ[9])\n");
  await page.fill("#label-text", "急所");
  await clickPoint(page, 1, 1);
  assert.equal(await record(page), "(;SZ[9]LB[bb:急所]XVNTEXT[bb])\n");
  await page.screenshot({ path: path.join(ARTIFACTS, "editor-tools-popup.png") });

  await page.click("#tool-close");
  assert.equal(await message(page), "通常の着手に戻りました。");
  assert.equal(await page.locator("#tool-summary").textContent(), "ツール");
  assert.equal(await page.locator("#tool-popup").evaluate((d) => d.open), false);
  await clickPoint(page, 4, 4);
  assert.match(await record(page), /;B\[ee\]\)/, "a click plays again");

  // View mode disables the tool buttons.
  await page.check("#board-lock");
  await page.click("#tool-summary");
  assert.equal(await page.locator("#tool-table .tool-button").first().isDisabled(), true);
  await page.close();
});

test("a drag stroke is one undo step; leaving the board, Escape and a cancelled pointer end it cleanly", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await loadRecord(page, "(;SZ[9])", { editing: true });
  await chooseTool(page, "四角");
  await drag(page, [[0, 2], [5, 2]]); // one fast move from column 0 to column 5
  assert.equal(await record(page), "(;SZ[9]SQ[ac][bc][cc][dc][ec][fc])\n");
  await page.screenshot({ path: path.join(ARTIFACTS, "editor-tools-drag.png") });
  await page.click("#undo");
  assert.equal(await record(page), "(;SZ[9])\n");

  // A drag that leaves the board: the points on the way are kept, the release outside ends the stroke.
  await chooseTool(page, "黒石");
  await drag(page, [[2, 3], [2, 0]], { release: false, steps: 4 });
  const box = await page.locator("#board").boundingBox();
  const top = await displayPixel(page, 2, 0);
  await page.mouse.move(top.px, box.y - 40, { steps: 3 });
  await page.mouse.up();
  assert.equal(await record(page), "(;SZ[9]AB[cd][cc][cb][ca])\n");
  await clickPoint(page, 7, 7); // the next click is not swallowed
  assert.equal(await record(page), "(;SZ[9]AB[cd][cc][cb][ca][hh])\n");
  await page.click("#undo");
  await page.click("#undo");
  assert.equal(await record(page), "(;SZ[9])\n", "the stroke was one undo step");

  // Escape during a stroke undoes it as a whole.
  await drag(page, [[4, 4], [4, 8]], { release: false });
  await page.keyboard.press("Escape");
  await page.mouse.up();
  assert.equal(await record(page), "(;SZ[9])\n");

  // A cancelled pointer (touch taken over by the browser) undoes the stroke too.
  const during = await page.evaluate(async () => {
    const board = document.getElementById("board");
    const { displayXY } = await import("/editor/board.js");
    const { S } = await import("/editor/state.js");
    const rect = board.getBoundingClientRect();
    const k = rect.width / Vennor.peekAnalysisSnapshot().geometry.extent;
    const at = (p) => ({ clientX: rect.left + displayXY(p).x * k, clientY: rect.top + displayXY(p).y * k });
    const init = { pointerId: 41, pointerType: "touch", isPrimary: true, button: 0, buttons: 1, bubbles: true };
    board.dispatchEvent(new PointerEvent("pointerdown", { ...init, ...at(0) }));
    board.dispatchEvent(new PointerEvent("pointermove", { ...init, ...at(8) }));
    const painted = S.route[0].props.AB?.length ?? 0;
    board.dispatchEvent(new PointerEvent("pointercancel", { ...init, ...at(8) }));
    return painted;
  });
  assert.equal(during, 9, "the stroke painted the first row");
  assert.equal(await record(page), "(;SZ[9])\n");

  // On a turned and mirrored board the stroke follows the record points under the pointer.
  await page.click("#rotate-right");
  await page.click("#mirror");
  await chooseTool(page, "網掛け");
  await drag(page, [[1, 1], [1, 3]]);
  assert.equal(await record(page), "(;SZ[9]DD[bb][bc][bd])\n");

  // A typed but unapplied comment: a press, drag or click is refused at once, without a question;
  // once the draft is gone the next press is not swallowed.
  await page.fill("#comment-edit", "下書き");
  await drag(page, [[6, 6], [6, 8]]);
  await clickPoint(page, 7, 7);
  assert.equal(await message(page), "未反映のコメント・対局情報があります。反映または入力を取り消してから操作してください。");
  assert.equal(await page.locator("dialog[open]").count(), 0);
  assert.equal(await record(page), "(;SZ[9]DD[bb][bc][bd])\n");
  await page.fill("#comment-edit", "");
  await clickPoint(page, 6, 6);
  assert.equal(await record(page), "(;SZ[9]DD[bb][bc][bd][gg])\n");
  assert.deepEqual(errors, []);
  await page.close();
});
