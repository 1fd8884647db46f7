// The record editor in Chromium: playing, navigating, variations, undo, drafts and the board view.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { browserSuite, openPage } from "../support/chromium.mjs";
import { ARTIFACTS } from "../support/xvfb.mjs";
import {
  loadRecord, clickPoint, displayPixel, pixelAt, moveText, message, messageSoon, record, press,
} from "./editor-helpers.mjs";

const suite = browserSuite();

async function open() {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  return { page, errors };
}

const dark = ([r, g, b]) => r + g + b < 300;

test("a new record: empty counts, disabled navigation, the bridge's members in order", async () => {
  const { page, errors } = await open();
  assert.equal(await moveText(page), "手数0／0手");
  assert.equal(await page.locator("#record-title").textContent(), "新しい碁盤");
  for (const id of ["first", "back", "back10", "next", "next10", "last", "slider", "undo", "redo", "delete-move"]) {
    assert.equal(await page.locator(`#${id}`).isDisabled(), true, id);
  }
  // Members supplied by the loading module may be present too; all keep the published order.
  const order = [
    "matchReset", "matchSaved", "matchInfo", "matchPlay", "getSgf", "mirrorBoard", "resetOrientation", "flipColors",
    "rotateBoard", "displayPoint", "getCoordinates", "setCoordinates", "getRotation", "importFile", "nativeDrag",
    "nativeDrop", "pasteRecord", "getText", "getMove", "previewAnalysis", "clearAnalysisPreview", "playAnalysisMove",
    "analysisSnapshot", "peekAnalysisSnapshot", "analysisAt", "loadAnalysisSnapshot", "loadSgf",
  ];
  const later = ["importFile", "nativeDrag", "nativeDrop", "pasteRecord", "loadAnalysisSnapshot", "loadSgf"];
  const [frozen, keys] = await page.evaluate(() => [Object.isFrozen(Vennor), Object.keys(Vennor)]);
  assert.equal(frozen, true);
  assert.deepEqual(keys, order.filter((name) => keys.includes(name)));
  assert.deepEqual(order.filter((name) => !later.includes(name) && !keys.includes(name)), []);
  assert.equal(await page.evaluate(() => document.title), "dedudev");
  assert.deepEqual(errors, []);
  await page.close();
});

test("clicks play moves, pass records a pass, buttons, keys and the wheel navigate", async () => {
  const { page, errors } = await open();
  let changes = 0;
  await page.exposeFunction("countChange", () => { changes++; });
  await page.evaluate(() => window.addEventListener("rove-position-change", () => window.countChange()));
  await clickPoint(page, 3, 3);
  await clickPoint(page, 15, 15);
  await clickPoint(page, 15, 3);
  assert.equal(await moveText(page), "手数3／3手");
  const blackStone = await displayPixel(page, 3, 3);
  assert.ok(dark(await pixelAt(page, blackStone.px, blackStone.py)), "black stone drawn at D16");
  await page.click("#pass");
  assert.equal(await moveText(page), "手数4／4手");
  assert.equal(await record(page), "(;GM[1]FF[4]CA[UTF-8]AP[VennorEditor:0.4.0]SZ[19]KM[0];B[dd];W[pp];B[pd];W[])\n");
  assert.ok(changes >= 4, "a change event after every move");

  await page.click("#first");
  assert.equal(await moveText(page), "手数0／4手");
  await page.click("#next10");
  assert.equal(await moveText(page), "手数4／4手");
  await page.click("#back");
  assert.equal(await moveText(page), "手数3／4手");

  // Arrow keys in the document, ArrowUp/ArrowDown on the focused board.
  await page.locator(".ws-footer").click();
  await page.keyboard.press("ArrowLeft");
  assert.equal(await moveText(page), "手数2／4手");
  await page.keyboard.press("Shift+ArrowRight");
  assert.equal(await moveText(page), "手数4／4手");
  await page.locator("#board").focus();
  await page.keyboard.press("ArrowUp");
  assert.equal(await moveText(page), "手数3／4手");

  // Two wheel steps within 100 ms move one step. Both are sent in one page task, so that a busy
  // machine cannot stretch the gap between them; a later step, after the 100 ms, moves again.
  const wheel = (...deltas) => page.evaluate((deltas) => {
    const board = document.getElementById("board");
    for (const deltaY of deltas) board.dispatchEvent(new WheelEvent("wheel", { deltaY, bubbles: true, cancelable: true }));
  }, deltas);
  await wheel(-100, -100);
  assert.equal(await moveText(page), "手数2／4手");
  await page.waitForTimeout(120);
  await wheel(100);
  assert.equal(await moveText(page), "手数3／4手");

  await page.fill("#jump", "2.5");
  await page.click("#jump-go");
  assert.equal(await message(page), "移動先は0～4の整数で入力してください。");
  assert.equal(await page.locator("#message").isVisible(), true);
  await page.fill("#jump", "1");
  await page.press("#jump", "Enter");
  assert.equal(await moveText(page), "手数1／4手");
  assert.deepEqual(errors, []);
  await page.close();
});

test("view mode: a click on a stone goes to its move, setup stones and empty points only report", async () => {
  const { page } = await open();
  await loadRecord(page, "(;SZ[9]AB[ii];B[aa];W[bb];B[cc];W[dd])", { index: 4 });
  await clickPoint(page, 1, 1);
  assert.equal(await moveText(page), "手数2／4手");
  await clickPoint(page, 8, 8);
  assert.equal(await message(page), "初期配置の石です。着手番号はありません。");
  await clickPoint(page, 5, 5);
  assert.equal(await message(page), "石を打つには「編集」に切り替えてください。");
  assert.equal(await moveText(page), "手数2／4手");
  await page.close();
});

test("variations: play a second continuation, choose branches, lines and chips, return to the main line", async () => {
  const { page } = await open();
  await loadRecord(page, "(;SZ[9];B[ee];W[cc];B[gg];W[cg])", { editing: true, index: 1 });
  await clickPoint(page, 6, 2); // W at gc: a second child of move 1
  assert.equal(await message(page), "2手目を記録しました。 元の続きは本譜として残っています。");
  await page.click("#back");
  assert.equal(await page.locator("#branch-wrap").isVisible(), true);
  assert.deepEqual(await page.locator("#branch option").allTextContents(), ["本譜：白A", "変化1：白B"]);
  // The next-move letter B is drawn in green over the point of the variation.
  const letterB = await displayPixel(page, 6, 2);
  const green = await page.evaluate(([px, py]) => {
    const c = document.getElementById("board");
    const r = c.getBoundingClientRect();
    const s = c.width / r.width;
    const d = c.getContext("2d").getImageData(Math.round((px - r.left) * s) - 12, Math.round((py - r.top) * s) - 12, 24, 24).data;
    for (let i = 0; i < d.length; i += 4) if (d[i] < 60 && d[i + 1] > 140 && d[i + 2] < 60) return true;
    return false;
  }, [letterB.px, letterB.py]);
  assert.ok(green, "green next-move letter");

  await page.selectOption("#branch", "0");
  assert.equal(await message(page), "この局面からの手順を切り替えました。「1手進む」で表示します。");
  assert.equal(await moveText(page), "手数1／4手");
  await page.click("#next");
  assert.deepEqual(await page.evaluate(() => Vennor.peekAnalysisSnapshot().path), [0, 0, 0, 0]);

  await page.click("#layout-edit");
  await page.selectOption("#line-picker", "1");
  assert.equal(await page.locator("#route-info").textContent(), "B：変化1を表示中");
  assert.equal(await moveText(page), "手数2／2手");
  await page.click("#mainline");
  assert.equal(await page.locator("#route-info").textContent(), "A：本譜を表示中");
  assert.equal(await moveText(page), "手数2／4手");

  // Chips: the main line's chip for move 3, then the variation row's title.
  await page.locator("#move-strip .chip", { hasText: "3" }).first().click();
  assert.equal(await moveText(page), "手数3／4手");
  assert.equal(await page.locator("#move-strip .chip.current").textContent(), "3");
  await page.locator("#move-strip .strip-title", { hasText: "変化1" }).click();
  assert.equal(await page.locator("#route-info").textContent(), "B：変化1を表示中");
  assert.equal(await moveText(page), "手数2／2手");

  // Promote the variation, then delete what is now the variation.
  await page.click("#promote");
  assert.equal(await record(page), "(;SZ[9];B[ee](;W[gc])(;W[cc];B[gg];W[cg]))\n");
  await page.locator("#move-strip .strip-title", { hasText: "変化1" }).click();
  await page.click("#delete-branch");
  assert.equal(await record(page), "(;SZ[9];B[ee];W[gc])\n");
  await page.click("#undo");
  await page.click("#undo");
  assert.equal(await record(page), "(;SZ[9];B[ee](;W[cc];B[gg];W[cg])(;W[gc]))\n");
  await page.click("#redo");
  assert.equal(await record(page), "(;SZ[9];B[ee](;W[gc])(;W[cc];B[gg];W[cg]))\n");
  await page.close();
});

test("the move strip of a long record holds chips only near what it shows, and none while its pane is hidden", async () => {
  const { page } = await open();
  // A 300-move line with a 20-move variation below every tenth move: thousands of chips if all were made.
  const line = (n, from = 0) => Array.from({ length: n }, (_, i) => `;${(i + from) % 2 ? "W" : "B"}[]`).join("");
  let rest = "";
  for (let i = 290; i >= 0; i -= 10) rest = line(10, i) + (rest && `(${rest})(${line(20, i + 10)})`);
  await loadRecord(page, `(;SZ[9]${rest})`);
  const chips = () => page.locator("#move-strip .chip").count();
  assert.equal(await chips(), 0, "hidden pane");
  await page.click("#layout-edit");
  await page.waitForFunction(() => document.querySelector("#move-strip .chip.current")?.textContent === "0");
  const shown = await chips();
  assert.ok(shown > 0 && shown < 400, `${shown} chips`);
  // Scrolling far along the strip brings the chips of those columns.
  await page.locator("#move-strip .strip-viewport").evaluate((v) => { v.scrollLeft = 150 * 40; });
  await page.waitForFunction(() => [...document.querySelectorAll("#move-strip .chip")].some((c) => c.textContent === "150"));
  await page.locator("#move-strip .chip", { hasText: /^152$/ }).first().click();
  assert.equal(await moveText(page), "手数152／300手");
  await page.click("#layout-analysis");
  await page.click("#next");
  assert.equal(await chips(), 0, "hidden again");
  await page.click("#layout-edit");
  await page.waitForFunction(() => document.querySelector("#move-strip .chip.current")?.textContent === "153");
});

test("insertion of an odd count asks first; pending moves are confirmed, accepted or cut", async () => {
  const { page } = await open();
  await loadRecord(page, "(;SZ[9];B[aa];W[bb];B[cc];W[dd])", { editing: true, index: 1 });
  await page.click("#insert");
  assert.equal(await page.locator("#insert").textContent(), "終了する");
  assert.equal(await page.locator("#cancel-insert").isVisible(), true);
  assert.equal(await page.locator("#next").isDisabled(), true);
  await clickPoint(page, 1, 1); // W at bb: the old W[bb] becomes a pending move
  await page.click("#insert");
  const dialog = page.locator("#app-confirm-dialog");
  assert.equal(await dialog.locator(".dialog-message").textContent(),
    "奇数手を挿入するため、元の続きと同じ色が連続する場合があります。よろしいですか？");
  await press(dialog, "キャンセル");
  assert.equal(await page.locator("#insert").textContent(), "終了する", "the insertion continues");
  await page.click("#insert");
  await press(dialog, "続ける");
  assert.equal(await message(page), "1手を挿入しました。後の1局面に確認が必要な着手があります。その手に進むと選択できます。");
  assert.equal(await record(page), "(;SZ[9];B[aa];W[bb];W[bb]XVNPENDING[1];B[cc];W[dd])\n");

  // Going to the end asks about the pending move; cancelling stops before it.
  await page.click("#last");
  const conflict = page.locator("#conflict");
  assert.match(await conflict.locator(".dialog-message").textContent(), /^3手目：石のある場所には打てません。 そのまま打つ場合は/);
  await page.keyboard.press("Escape");
  assert.equal(await messageSoon(page, "手順移動を中止しました。未確認の着手はそのまま残っています。"),
    "手順移動を中止しました。未確認の着手はそのまま残っています。");
  assert.equal(await moveText(page), "手数2／5手");

  await page.click("#last");
  await press(conflict, "そのまま石を打つ");
  assert.equal(await moveText(page), "手数5／5手");
  assert.equal(await record(page), "(;SZ[9];B[aa];W[bb];W[bb]XVNFORCE[1];B[cc];W[dd])\n");

  await page.click("#undo");
  await page.click("#last");
  await press(conflict, "この手以降を削除");
  assert.equal(await record(page), "(;SZ[9];B[aa];W[bb])\n");
  assert.equal(await moveText(page), "手数2／2手");
  assert.equal(await message(page), "対象の手と、その先の手順・分岐を削除しました。取り消しで戻せます。");
  await page.click("#undo");
  assert.equal(await record(page), "(;SZ[9];B[aa];W[bb];W[bb]XVNPENDING[1];B[cc];W[dd])\n");
  await page.close();
});

test("a pending irregular move on the root cannot be cut", async () => {
  const { page } = await open();
  await loadRecord(page, "(;SZ[9]XVNCAPB[x]B[ee]XVNPENDING[1];W[cc])", { editing: true });
  await page.click("#last");
  await press(page.locator("#conflict"), "この手以降を削除");
  assert.equal(await message(page), "先頭局面は削除できません。");
  assert.equal(await record(page), "(;SZ[9]XVNCAPB[x]B[ee]XVNPENDING[1];W[cc])\n");
  assert.equal(await moveText(page), "手数1／2手");
  await page.close();
});

test("an unapplied comment or game information blocks navigation until the user discards it", async () => {
  const { page } = await open();
  await loadRecord(page, "(;SZ[9];B[aa];W[bb])", { editing: true, index: 1 });
  await page.click("#layout-edit");
  await page.fill("#comment-edit", "<b>見落とし</b>");
  await page.click("#next");
  const dialog = page.locator("#app-confirm-dialog");
  assert.equal(await dialog.locator(".dialog-message").textContent(),
    "「反映」していない文章があります。入力を破棄して移動・操作しますか？");
  await press(dialog, "キャンセル");
  assert.equal(await moveText(page), "手数1／2手");
  await page.click("#apply-comment");
  assert.equal(await page.locator("#comment-panel .comment-text").textContent(), "<b>見落とし</b>");
  assert.equal(await page.locator("#comment-panel b").count(), 0, "comment shown as text");
  await page.click("#next");
  assert.equal(await moveText(page), "手数2／2手");

  await page.fill("[data-info-prop=PB]", "黒田");
  const refused = await page.evaluate(() => { try { Vennor.analysisSnapshot(); return ""; } catch (e) { return e.message; } });
  assert.equal(refused, "挿入・勝敗判定・未反映の入力を終了してください。");
  await page.click("#back");
  await press(dialog, "続ける");
  assert.equal(await moveText(page), "手数1／2手");
  assert.equal(await page.locator("[data-info-prop=PB]").inputValue(), "", "the draft was discarded");
  await page.fill("[data-info-prop=PB]", "黒田");
  await page.click("#apply-info");
  assert.equal(await page.locator("#black-name").textContent(), "黒田");
  await page.close();
});

test("rotation and mirror move stones and coordinate labels with the board", async () => {
  const { page } = await open();
  await loadRecord(page, "(;SZ[9];B[aa];W[ia])", { index: 2 });
  await page.click("#rotate-right");
  assert.equal(await page.locator("#rotation-angle").textContent(), "90°");
  const box = await page.locator("#board").boundingBox();
  const geo = await page.evaluate(() => Vennor.peekAnalysisSnapshot().geometry);
  const k = box.width / geo.extent;
  const corner = (dx, dy) => [box.x + (geo.start + dx * geo.gap) * k, box.y + (geo.start + dy * geo.gap) * k];
  const topRight = await pixelAt(page, ...corner(8, 0));
  assert.ok(dark(topRight), `the stone at aa is drawn top-right after one right turn, got ${topRight}`);
  const whiteAt = await pixelAt(page, ...corner(8, 8));
  assert.ok(whiteAt.every((c) => c > 200), "the white stone at ia is drawn bottom-right");
  await page.click("#mirror");
  assert.equal(await page.locator("#rotation-angle").textContent(), "270°");
  assert.ok(dark(await pixelAt(page, ...corner(0, 0))), "mirrored: aa is drawn top-left");
  await page.screenshot({ path: path.join(ARTIFACTS, "editor-rotated.png") });
  await page.click("#rotate-reset");
  assert.equal(await page.locator("#rotation-angle").textContent(), "0°");

  await page.check("input[name=coordinates][value=off]");
  const stored = await page.evaluate(() => localStorage.getItem("rove-coordinates"));
  assert.equal(stored, "off");
  const wood = await page.evaluate(() => Vennor.peekAnalysisSnapshot().geometry.wood);
  assert.ok(wood < 2, "the margin shrinks to one CSS pixel");
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  assert.equal(await page.evaluate(() => Vennor.getCoordinates()), false, "the setting survives a reload");
  await page.evaluate(() => Vennor.setCoordinates(true));
  await page.close();
});

test("markup of a loaded record is drawn; numbers show on stones", async () => {
  const { page } = await open();
  await loadRecord(page, "(;SZ[9];B[cc];W[gc];B[cg]TR[gc]CR[gc]SQ[ee]MA[gg]LB[ec:A][ce:見]XVNTEXT[ce]DD[hh:ii])", { index: 3 });
  await page.click("#numbers");
  assert.equal(await page.locator("#numbers").textContent(), "手数無表示");
  await page.screenshot({ path: path.join(ARTIFACTS, "editor-markup.png") });
  const square = await displayPixel(page, 4, 4);
  const gap = await page.evaluate(() => Vennor.peekAnalysisSnapshot().geometry.gap);
  const k = (await page.locator("#board").boundingBox()).width / (await page.evaluate(() => Vennor.peekAnalysisSnapshot().geometry.extent));
  const edge = await pixelAt(page, square.px + 0.28 * gap * k, square.py);
  assert.ok(edge[0] > 90 && edge[1] < 80, `square outline in #7c251b, got ${edge}`);
  await page.close();
});

test("closing asks when work is unsaved and calls the host", async () => {
  const { page } = await open();
  await page.evaluate(() => {
    window.calls = [];
    window.zelvoHost = { invoke: (command, args) => { window.calls.push([command, args]); return Promise.resolve(null); } };
  });
  await page.evaluate(() => RoveDialogs.requestClose());
  assert.deepEqual(await page.evaluate(() => window.calls), [["desktop_close", {}]]);
  await clickPoint(page, 4, 4);
  const closing = page.evaluate(() => RoveDialogs.requestClose());
  const dialog = page.locator("#app-confirm-dialog");
  assert.equal(await dialog.locator("h2").textContent(), "Zelvoを終了");
  await press(dialog, "キャンセル");
  assert.equal(await closing, false);
  const again = page.evaluate(() => RoveDialogs.requestClose());
  await press(dialog, "終了する");
  assert.equal(await again, true);
  assert.equal(await page.evaluate(() => window.calls.length), 2);

  // Inside the host F5 asks before reloading over unsaved work.
  await page.evaluate(() => { window.marker = "kept"; });
  await page.locator(".ws-footer").click();
  await page.keyboard.press("F5");
  assert.equal(await dialog.locator("h2").textContent(), "再読み込み");
  await press(dialog, "キャンセル");
  assert.equal(await page.evaluate(() => window.marker), "kept", "no reload after refusal");
  await page.close();
});
