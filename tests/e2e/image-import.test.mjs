// The image import dialog in Chromium: bringing a picture in, the corners found (or clicked, or
// dragged into place), recognition, correction on the review board, the game facts and the
// hand-over to the editor; refused pictures change nothing.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserSuite, openPage } from "../support/chromium.mjs";

const suite = browserSuite();
const FOUND = (n) => `${n}路盤の四隅を見つけました。ずれていれば赤い点をドラッグして交点に合わせ、「石を認識する」を押してください。`;
const NONE = "盤の四隅を見つけられませんでした。左上の交点から順に四隅をクリックしてください。部分画像は先に範囲を指定してください。";
const DONE = "水色の線が元画像の交点に合っているか確認し、「石を認識する」を押してください。";
const RECOGNIZED = "石の配置を認識しました。石数を確認し、誤認識は右の盤面をクリックして修正してください。";

/**
 * PNG (or JPEG) bytes of a frontal 9-line board drawn in the page: 60 px apart, first line at 40;
 * `stones` maps "x,y" to 1 (black), 2 (white) or 3 (a grey stone, which recognition flags).
 */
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
      ctx.fillStyle = ["", "#111", "#f6f6f6", "#777"][colour];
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

/** Where board point (column, row) lies on the review board, in page coordinates. */
function reviewSpot(page, column, row, size = 9) {
  return page.evaluate(async ([column, row, size]) => {
    const { reviewGeometry } = await import("/image/review.js");
    const box = document.getElementById("image-review").getBoundingClientRect();
    const { origin, spacing } = reviewGeometry(box.width, size);
    return { x: box.left + origin + column * spacing, y: box.top + origin + row * spacing };
  }, [column, row, size]);
}

/** Clicks the review board at board point (column, row). */
async function clickReview(page, column, row, size = 9) {
  const { x, y } = await reviewSpot(page, column, row, size);
  await page.mouse.click(x, y);
}

const corners = (page) => page.evaluate(() => RoveImageImport.corners());

/** Presses at picture pixel `from` of the source surface and releases at `to`, moving in steps. */
async function dragSource(page, from, to) {
  const box = await page.locator("#image-source").boundingBox();
  const size = await page.evaluate(() => ({ w: document.getElementById("image-source").width, h: document.getElementById("image-source").height }));
  const at = ([x, y]) => [box.x + (x * box.width) / size.w, box.y + (y * box.height) / size.h];
  await page.mouse.move(...at(from));
  await page.mouse.down();
  await page.mouse.move(...at(to), { steps: 6 });
  await page.mouse.up();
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
  // The corner search finds the board: its size, its corners, the range.
  await waitStatus(page, FOUND(9));
  const truth = [[40, 40], [520, 40], [520, 520], [40, 520]];
  (await corners(page)).forEach((c, i) => assert.ok(Math.hypot(c.x - truth[i][0], c.y - truth[i][1]) < 3, JSON.stringify(c)));
  assert.deepEqual(await page.evaluate(() => ["size", "left", "right", "top", "bottom"].map((k) => document.getElementById(`image-${k}`).value)),
    ["9", "0", "8", "0", "8"]);
  assert.equal(await page.locator("#image-recognize").isDisabled(), false);
  // The manual way stays: four clicks after starting over.
  await page.click("#image-corners-reset");
  assert.equal(await page.locator("#image-recognize").isDisabled(), true);
  const names = ["右上", "右下", "左下"];
  for (const [i, [x, y]] of truth.entries()) {
    await clickSource(page, x, y);
    assert.equal(await status(page), i < 3 ? `${names[i]}の交点をクリックしてください。` : DONE);
  }
  await clickSource(page, 300, 300); // a fifth click is ignored
  assert.equal((await corners(page)).length, 4);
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
  await waitStatus(page, FOUND(9));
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
  await waitStatus(page, FOUND(9));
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
  await waitStatus(page, FOUND(9));
  await drop(page, "strip.webp", await boardPicture(page, { width: 16000, height: 4 }));
  await waitStatus(page, NONE);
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

test("found corners are dragged into place; without a Worker the search runs in slices; no board found leaves the clicks", async () => {
  const page = await suite.browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript(() => { delete globalThis.Worker; });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  assert.equal(await page.evaluate(() => typeof Worker), "undefined");
  await openDialog(page);
  await drop(page, "board.png", await boardPicture(page, { stones: { "4,4": 1 } }));
  await waitStatus(page, FOUND(9));

  // Drag the first corner away and back: it follows the pointer, the release adds no corner, and
  // the status asks to check the grid.
  await dragSource(page, [40, 40], [100, 90]);
  let now = await corners(page);
  assert.equal(now.length, 4);
  assert.ok(Math.hypot(now[0].x - 100, now[0].y - 90) < 2, JSON.stringify(now[0]));
  assert.ok(Math.hypot(now[2].x - 520, now[2].y - 520) < 3, JSON.stringify(now[2]));
  assert.equal(await status(page), DONE);
  await dragSource(page, [100, 90], [40, 40]);
  now = await corners(page);
  assert.ok(Math.hypot(now[0].x - 40, now[0].y - 40) < 2, JSON.stringify(now[0]));
  await page.click("#image-recognize");
  await waitStatus(page, RECOGNIZED);
  assert.equal(await page.locator("#image-stone-count").textContent(), "黒石 1 個 ／ 白石 0 個");

  // A picture without a board: the message, and the four clicks work as before.
  const plain = await page.evaluate(async () => {
    const canvas = document.createElement("canvas");
    canvas.width = 400;
    canvas.height = 300;
    const ctx = canvas.getContext("2d");
    ctx.fillStyle = "#8aa";
    ctx.fillRect(0, 0, 400, 300);
    const blob = await new Promise((resolve) => canvas.toBlob(resolve, "image/png"));
    return Array.from(new Uint8Array(await blob.arrayBuffer()));
  });
  await drop(page, "wall.png", plain);
  await waitStatus(page, NONE);
  assert.deepEqual(await corners(page), []);
  for (const [x, y] of [[50, 50], [350, 50]]) await clickSource(page, x, y);
  // Dragging a placed corner adds none.
  await dragSource(page, [50, 50], [60, 55]);
  assert.equal((await corners(page)).length, 2);
  assert.equal(await status(page), "右下の交点をクリックしてください。");
  for (const [x, y] of [[350, 250], [50, 250]]) await clickSource(page, x, y);
  assert.equal(await status(page), DONE);
  assert.equal(await page.locator("#image-recognize").isDisabled(), false);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the review board: drawn in device pixels, a click cycles, a chosen colour stays, a drag paints, a flagged point shows the picture; every button in view at 1366 × 768", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await page.setViewportSize({ width: 1366, height: 768 });
  await openDialog(page);
  await drop(page, "board.png", await boardPicture(page, { stones: { "2,2": 1, "6,2": 2, "4,6": 3 } }));
  await waitStatus(page, FOUND(9));
  await page.click("#image-recognize");
  await waitStatus(page, RECOGNIZED);
  const bitmap = () => page.evaluate(() => {
    const c = document.getElementById("image-review"), box = c.getBoundingClientRect();
    return [c.width, c.height, Math.round(box.width * devicePixelRatio), Math.round(box.height * devicePixelRatio)];
  });
  const [w, h, bw, bh] = await bitmap();
  assert.deepEqual([w, h], [bw, bh]);
  const board = async () => (await page.evaluate(() => RoveImageImport.result())).board;
  const at = (x, y) => y * 9 + x;

  // One click cycles empty → black → white → empty.
  const seen = [];
  for (let i = 0; i < 3; i++) {
    await clickReview(page, 0, 0);
    seen.push((await board())[at(0, 0)]);
  }
  assert.deepEqual(seen, [1, 2, 0]);
  // A chosen colour stays: black on a white stone, and again black.
  await page.check("#image-paint-black");
  await clickReview(page, 6, 2);
  await clickReview(page, 6, 2);
  assert.equal((await board())[at(6, 2)], 1);
  // A drag paints every point it passes.
  await page.check("#image-paint-white");
  const from = await reviewSpot(page, 0, 8), to = await reviewSpot(page, 3, 8);
  await page.mouse.move(from.x, from.y);
  await page.mouse.down();
  await page.mouse.move(to.x, to.y, { steps: 8 });
  await page.mouse.up();
  assert.deepEqual((await board()).slice(at(0, 8), at(5, 8)), [2, 2, 2, 2, 0]);

  // The grey stone is flagged: over it, the loupe shows the picture there; elsewhere it hides.
  const { confidence } = await page.evaluate(() => RoveImageImport.result());
  assert.ok(confidence[at(4, 6)] < 0.5);
  const grey = await reviewSpot(page, 4, 6);
  await page.mouse.move(grey.x, grey.y);
  await page.waitForFunction(() => !document.getElementById("image-loupe").hidden);
  const middle = await page.evaluate(() => {
    const c = document.getElementById("image-loupe");
    return Array.from(c.getContext("2d").getImageData(c.width / 2, c.height / 2, 1, 1).data.slice(0, 3));
  });
  assert.ok(middle.every((v) => v > 100 && v < 140), `the grey stone under the loupe: ${middle}`);
  const plainSpot = await reviewSpot(page, 1, 1);
  await page.mouse.move(plainSpot.x, plainSpot.y);
  assert.equal(await page.evaluate(() => document.getElementById("image-loupe").hidden), true);

  // Every button and field of the dialog lies in the window, and the dialog does not scroll.
  const layout = await page.evaluate(() => {
    const dialog = document.getElementById("image-dialog");
    const out = [...dialog.querySelectorAll("button, select, input:not([type=file])")].map((e) => {
      const r = e.getBoundingClientRect();
      return { id: e.id, inside: r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight };
    });
    return { out, scrolls: dialog.scrollHeight > dialog.clientHeight };
  });
  assert.deepEqual(layout.out.filter((e) => !e.inside), []);
  assert.equal(layout.scrolls, false);
  assert.deepEqual(errors, []);
});
