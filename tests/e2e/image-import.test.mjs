// The image import dialog in Chromium: bringing a picture in, corners, recognition, correction,
// the game facts and the hand-over to the editor; refused pictures change nothing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserSuite, openPage } from "../support/chromium.mjs";

const suite = browserSuite();
const LOADED = "左上の交点をクリックしてください。部分画像は先に範囲を指定してください。";
const RECOGNIZED = "石の配置を認識しました。石数を確認し、誤認識は右の盤面をクリックして修正してください。";

/** PNG (or JPEG) bytes of a frontal 9-line board drawn in the page: 60 px apart, first line at 40. */
async function boardPicture(page, { type = "image/png", width = 560, height = 560, stones = {} } = {}) {
  return page.evaluate(async ({ type, width, height, stones }) => {
    const canvas = document.createElement("canvas");
    canvas.width = width;
    canvas.height = height;
    const ctx = canvas.getContext("2d");
    ctx.fillStyle = "#dcb35c";
    ctx.fillRect(0, 0, width, height);
    ctx.strokeStyle = "#222";
    ctx.lineWidth = 2;
    for (let i = 0; i < 9; i++) {
      ctx.beginPath(); ctx.moveTo(40, 40 + i * 60); ctx.lineTo(520, 40 + i * 60); ctx.stroke();
      ctx.beginPath(); ctx.moveTo(40 + i * 60, 40); ctx.lineTo(40 + i * 60, 520); ctx.stroke();
    }
    for (const [point, colour] of Object.entries(stones)) {
      const [x, y] = point.split(",").map(Number);
      ctx.beginPath();
      ctx.arc(40 + x * 60, 40 + y * 60, 28, 0, 2 * Math.PI);
      ctx.fillStyle = colour === 1 ? "#111" : "#f6f6f6";
      ctx.fill();
      ctx.strokeStyle = "#333";
      ctx.stroke();
    }
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, type, 0.9));
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  }, { type, width, height, stones });
}

const status = (page) => page.locator("#image-status").textContent();
const waitStatus = (page, text) => page.waitForFunction((t) => document.getElementById("image-status").textContent === t, text);
const drop = (page, name, bytes) => page.evaluate(([name, bytes]) => RoveImageImport.nativeDrop({ name, bytes }), [name, bytes]);

/** Clicks the source surface at picture pixel (x, y). */
async function clickSource(page, x, y, button = "left") {
  const box = await page.locator("#image-source").boundingBox();
  const size = await page.evaluate(() => ({ w: document.getElementById("image-source").width, h: document.getElementById("image-source").height }));
  await page.mouse.click(box.x + (x * box.width) / size.w, box.y + (y * box.height) / size.h, { button });
}

/** Clicks the review board at board point (column, row). */
async function clickReview(page, column, row, size = 9) {
  const box = await page.locator("#image-review").boundingBox();
  const g = 440 / (size - 1);
  await page.mouse.click(box.x + ((30 + column * g) * box.width) / 500, box.y + ((30 + row * g) * box.height) / 500);
}

async function openDialog(page) {
  await page.click("#workspace-image-open");
  await page.waitForFunction(() => document.getElementById("image-dialog").open);
}

test("a dropped picture becomes a new record: corners, recognition, correction, confirmation", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  const stones = { "2,2": 1, "6,2": 2, "4,4": 1, "0,8": 2 };
  const bytes = await boardPicture(page, { stones });
  assert.equal(await page.evaluate(() => RoveImageImport.nativeDrag("enter")), false);
  await openDialog(page);
  assert.equal(await status(page), "画像を選んでください。");
  assert.equal(await page.evaluate(() => RoveImageImport.nativeDrag("enter")), true);
  assert.equal(await page.evaluate(() => document.getElementById("image-drop").classList.contains("image-dragover")), true);
  assert.equal(await page.evaluate(() => RoveImageImport.nativeDrag("leave")), true);
  assert.equal(await page.evaluate(() => document.getElementById("image-drop").classList.contains("image-dragover")), false);

  assert.equal(await drop(page, "board.png", bytes), true);
  await waitStatus(page, LOADED);
  await page.selectOption("#image-size", "9");
  assert.equal(await page.locator("#image-recognize").isDisabled(), true);
  const corners = [[40, 40], [520, 40], [520, 520], [40, 520]];
  const names = ["右上", "右下", "左下"];
  for (const [i, [x, y]] of corners.entries()) {
    await clickSource(page, x, y);
    assert.equal(await status(page), i < 3 ? `${names[i]}の交点をクリックしてください。` : "水色の線が元画像の交点に合っているか確認し、「石を認識する」を押してください。");
  }
  await clickSource(page, 300, 300); // a fifth click is ignored
  assert.equal(await page.evaluate(() => document.getElementById("image-source").width), 560);

  await page.click("#image-recognize");
  await waitStatus(page, RECOGNIZED);
  assert.equal(await page.locator("#image-stone-count").textContent(), "黒石 2 個 ／ 白石 2 個");
  // Correction by click (empty → black) and by keyboard (focus moves right, Enter cycles).
  await clickReview(page, 8, 0);
  assert.equal(await page.locator("#image-stone-count").textContent(), "黒石 3 個 ／ 白石 2 個");
  await page.click("#image-confirm");
  assert.equal(await page.locator("#image-import").isDisabled(), false);
  await clickReview(page, 7, 8); // empty → black, unticks the confirmation
  assert.equal(await page.locator("#image-import").isDisabled(), true);
  assert.equal(await page.locator("#image-confirm").isChecked(), false);
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter"); // (8,8): empty → black → white
  assert.equal(await page.locator("#image-stone-count").textContent(), "黒石 4 個 ／ 白石 3 個");

  // 9 lines: komi 0 and Black to move by default; the stepper adds half points.
  assert.deepEqual(await page.evaluate(() => [document.getElementById("image-komi").value, document.getElementById("image-turn").value]), ["0", "B"]);
  await page.click("#image-komi-more");
  await page.fill("#image-captured-black", "3");
  await page.click("#image-confirm");
  await page.click("#image-import");
  await page.waitForFunction(() => !document.getElementById("image-dialog").open);
  const sgf = await page.evaluate(() => Vennor.getSgf());
  assert.match(sgf, /SZ\[9\]KM\[0\.5\]HA\[0\]PL\[B\]/);
  assert.match(sgf, /AB\[ia\]\[cc\]\[ee\]\[hi\]/);
  assert.match(sgf, /AW\[gc\]\[ai\]\[ii\]/);
  assert.match(sgf, /XVNIMAGE\[1\]XVNCAPB\[3\]XVNCAPW\[0\]/);
  assert.equal(await page.locator("#record-title").textContent(), "画像から取り込んだ局面");
  assert.deepEqual(await page.evaluate(async () => {
    const { S } = await import("/editor/state.js");
    return [S.originalName, S.dirty, S.editing];
  }), ["board.sgf", true, true]);
  assert.deepEqual(errors, []);
});

test("defaults follow handicap, size and range; bad facts are refused with the message", async () => {
  const { page } = await openPage(suite.browser.context, suite.server.url);
  await openDialog(page);
  const facts = () => page.evaluate(() => [document.getElementById("image-komi").value, document.getElementById("image-turn").value]);
  assert.deepEqual(await facts(), ["6.5", "B"]);
  await page.selectOption("#image-handicap", "3");
  assert.deepEqual(await facts(), ["0.5", "W"]);
  await page.selectOption("#image-handicap", "0");
  assert.deepEqual(await facts(), ["6.5", "B"]);
  await page.selectOption("#image-right", "9");
  assert.deepEqual(await facts(), ["0", "B"]);
  await page.selectOption("#image-size", "13");
  assert.deepEqual(await facts(), ["0", "B"]);
  assert.equal(await page.locator("#image-right").inputValue(), "12");
  // A range of one column fails at recognition with the range message.
  const bytes = await boardPicture(page);
  await drop(page, "b.png", bytes);
  await waitStatus(page, LOADED);
  for (const [x, y] of [[40, 40], [520, 40], [520, 520], [40, 520]]) await clickSource(page, x, y);
  await page.selectOption("#image-right", "0");
  await page.click("#image-corners-reset");
  assert.equal(await status(page), "左上の交点から指定し直してください。");
  for (const [x, y] of [[40, 40], [520, 40], [40, 520], [520, 520]]) await clickSource(page, x, y);
  await page.click("#image-recognize");
  assert.equal(await status(page), "横・縦とも２交点以上となる範囲を指定してください。");
  await page.click("#image-full");
  await page.click("#image-recognize");
  assert.equal(await status(page), "四隅を左上→右上→右下→左下の順で指定してください。");
  await page.click("#image-corners-reset");
  for (const [x, y] of [[40, 40], [520, 40], [520, 520], [40, 520]]) await clickSource(page, x, y);
  await page.click("#image-recognize");
  await waitStatus(page, RECOGNIZED);
  await page.fill("#image-komi", "6.25");
  await page.click("#image-confirm");
  const before = await page.evaluate(() => Vennor.getSgf());
  await page.click("#image-import");
  assert.equal(await status(page), "置き石は0〜9、コミは−100〜100（0.5刻み）、取られた石は0〜9999の整数で入力してください。");
  assert.equal(await page.evaluate(() => Vennor.getSgf()), before);
  // Another record replacing the editor's empties the dialog.
  await page.evaluate(() => window.dispatchEvent(new Event("rove-record-replaced")));
  assert.equal(await status(page), "画像を選んでください。");
  assert.deepEqual(await page.evaluate(() => [document.getElementById("image-source").width, document.getElementById("image-source").height,
    document.getElementById("image-recognize").disabled, RoveImageImport.result()]), [640, 400, true, null]);
  await page.click("#image-cancel");
  await page.waitForFunction(() => !document.getElementById("image-dialog").open);
});

test("refused pictures end with their message and keep the loaded picture, corners and result", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await openDialog(page);
  const good = await boardPicture(page, { stones: { "4,4": 1 } });
  await drop(page, "good.png", good);
  await waitStatus(page, LOADED);
  for (const [x, y] of [[40, 40], [520, 40], [520, 520], [40, 520]]) await clickSource(page, x, y);
  await page.selectOption("#image-size", "9");
  for (const [x, y] of [[40, 40], [520, 40], [520, 520], [40, 520]]) await clickSource(page, x, y);
  await page.click("#image-recognize");
  await waitStatus(page, RECOGNIZED);

  // A PNG header declaring 20000 × 20000 pixels, with no image data behind it.
  const huge = [137, 80, 78, 71, 13, 10, 26, 10, 0, 0, 0, 13, 73, 72, 68, 82, 0, 0, 0x4e, 0x20, 0, 0, 0x4e, 0x20, 8, 6, 0, 0, 0];
  const cases = [
    ["notes.sgf", [40, 41], "PNG・JPG・WebP画像をドロップしてください。"],
    ["x.png", Array.from(Buffer.from("not a picture at all")), "PNG・JPG・WebP形式の画像を選んでください。"],
    ["huge.png", huge, "画像は4000万画素以下にしてください。"],
    ["cut.png", good.slice(0, 200), "画像を開けませんでした。"],
  ];
  for (const [name, bytes, message] of cases) {
    await drop(page, name, bytes);
    await waitStatus(page, message);
    assert.equal(await page.locator("#image-stone-count").textContent(), "黒石 1 個 ／ 白石 0 個", name);
  }
  assert.equal(await page.evaluate(() => RoveImageImport.nativeDrop({ error: "ファイルを読めません" })), true);
  assert.equal(await status(page), "ファイルを読めません");
  assert.equal(await page.evaluate(() => document.getElementById("image-source").width), 560);

  // A JPEG named .png is read (the content decides); a very long thin picture keeps 1 px each way.
  await drop(page, "photo.png", await boardPicture(page, { type: "image/jpeg" }));
  await waitStatus(page, LOADED);
  await drop(page, "strip.webp", await boardPicture(page, { width: 16000, height: 4 }));
  await waitStatus(page, LOADED);
  assert.deepEqual(await page.evaluate(() => [document.getElementById("image-source").width, document.getElementById("image-source").height]), [1600, 1]);
  assert.equal(await page.locator("#image-stone-count").textContent(), "黒石 — 個 ／ 白石 — 個");

  // Two pictures pasted at once: a hint, and the picture stays.
  await page.evaluate(async (bytes) => {
    const data = new DataTransfer();
    for (const name of ["a.png", "b.png"]) data.items.add(new File([new Uint8Array(bytes)], name, { type: "image/png" }));
    document.getElementById("image-source").dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true }));
  }, good);
  assert.equal(await page.locator("#image-hint").textContent(), "画像は１枚ずつ取り込んでください。");
  assert.equal(await page.evaluate(() => document.getElementById("image-source").height), 1);
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !document.getElementById("image-dialog").open);
  assert.equal(await page.evaluate(() => RoveImageImport.nativeDrop({ name: "a.png", bytes: [] })), false);
  assert.deepEqual(errors, []);
});
