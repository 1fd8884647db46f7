// Importing a board from a photo in the real window: the photo file is dropped on the open dialog,
// the corner search puts the corners on it, one is dragged away and back with the mouse, the
// stones are recognised, corrected on the review board by a click and by a drag, and the position
// imported as a new record. On a 1366 × 768 screen every button of the dialog is in view, and a
// picture without a board says so.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDesktop } from "../support/desktop.mjs";
import { startDragSource, waitFor, xdotool, sleep } from "./host-tools.mjs";
import { game, drawBoard, photograph } from "../e2e/image-corpus.mjs";
import { random } from "../js/core/games.mjs";

const FOUND9 = "9路盤の四隅を見つけました。ずれていれば赤い点をドラッグして交点に合わせ、「石を認識する」を押してください。";
const DONE = "水色の線が元画像の交点に合っているか確認し、「石を認識する」を押してください。";
const RECOGNIZED = "石の配置を認識しました。石数を確認し、誤認識は右の盤面をクリックして修正してください。";

async function status(d, text) {
  const seen = await waitFor(d, `return document.getElementById("image-status").textContent === ${JSON.stringify(text)}`, 30000);
  if (!seen) {
    await d.screenshot("image-import-failed");
    assert.equal(await d.eval(`return document.getElementById("image-status").textContent`), text);
  }
}

/** Screen position of picture pixel (x, y) of the source surface. */
function sourcePoint(d, x, y) {
  // The web view fills the undecorated window at (screenX, screenY).
  return d.eval(`const c = document.getElementById("image-source"); const r = c.getBoundingClientRect();
    return [Math.round(screenX + r.left + ${x} * r.width / c.width), Math.round(screenY + r.top + ${y} * r.height / c.height)];`);
}

/** Screen position of board point (column, row) on the review board. */
function reviewPoint(d, column, row, size) {
  return d.eval(`const { reviewGeometry } = await import("/image/review.js");
    const r = document.getElementById("image-review").getBoundingClientRect();
    const { origin, spacing } = reviewGeometry(r.width, ${size});
    return [Math.round(screenX + r.left + origin + ${column} * spacing), Math.round(screenY + r.top + origin + ${row} * spacing)];`);
}

/** Takes a screenshot once the page has painted its latest state. */
async function screenshot(d, name) {
  await d.eval(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
  await sleep(300);
  await d.screenshot(name);
}

async function click(d, [x, y]) {
  xdotool(d, "mousemove", x, y);
  await sleep(100);
  xdotool(d, "click", 1);
}

async function drag(d, [x0, y0], [x1, y1]) {
  xdotool(d, "mousemove", x0, y0);
  await sleep(100);
  xdotool(d, "mousedown", 1);
  for (let i = 1; i <= 5; i++) {
    xdotool(d, "mousemove", Math.round(x0 + ((x1 - x0) * i) / 5), Math.round(y0 + ((y1 - y0) * i) / 5));
    await sleep(60);
  }
  xdotool(d, "mouseup", 1);
  await sleep(100);
}

const corners = (d) => d.eval(`return RoveImageImport.corners()`);

test("a dropped photo's corners are found, one dragged, stones recognised, corrected and imported in the window", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-image-"));
  const { board: truth } = game(9, 4);
  const drawn = await drawBoard("raised", 9, truth, random(41));
  const shot = await photograph({ ...drawn }, random(42), { tilted: true });
  const file = path.join(dir, "photo.jpg");
  fs.writeFileSync(file, shot.jpeg);
  const d = await startDesktop();
  try {
    await d.eval(`document.getElementById("workspace-image-open").click(); return true;`);
    await waitFor(d, `return document.getElementById("image-dialog").open`);
    const source = await startDragSource(d, [file]);
    try {
      await source.drag([[700, 400], [900, 500]]);
    } finally {
      source.stop();
    }
    await status(d, FOUND9);
    assert.deepEqual(await d.eval(`const c = document.getElementById("image-source"); return [c.width, c.height];`),
      [shot.image.width, shot.image.height]);
    const unit = Math.hypot(shot.corners[1].x - shot.corners[0].x, shot.corners[1].y - shot.corners[0].y) / 8;
    const found = await corners(d);
    found.forEach((c, i) => assert.ok(Math.hypot(c.x - shot.corners[i].x, c.y - shot.corners[i].y) < unit / 4, `corner ${i}: ${JSON.stringify(c)}`));
    await screenshot(d, "image-import-found");

    // The lower-right corner dragged half a square away follows the pointer; dragged back, it
    // lies on the intersection again.
    const [x3, y3] = [shot.corners[2].x, shot.corners[2].y];
    await drag(d, await sourcePoint(d, x3, y3), await sourcePoint(d, x3 - unit / 2, y3 - unit / 2));
    await status(d, DONE);
    const moved = (await corners(d))[2];
    assert.ok(Math.hypot(moved.x - (x3 - unit / 2), moved.y - (y3 - unit / 2)) < unit / 8, JSON.stringify(moved));
    await drag(d, await sourcePoint(d, moved.x, moved.y), await sourcePoint(d, x3, y3));
    // The page may handle the last pointer events a little after xdotool returns.
    await waitFor(d, `const c = RoveImageImport.corners()[2]; return Math.hypot(c.x - ${x3}, c.y - ${y3}) < ${unit / 8};`, 30000);
    assert.ok(Math.hypot((await corners(d))[2].x - x3, (await corners(d))[2].y - y3) < unit / 8);

    await d.eval(`document.getElementById("image-recognize").click(); return true;`);
    await status(d, RECOGNIZED);
    const board = await d.eval(`return RoveImageImport.result().board`);
    const right = board.filter((c, i) => c === truth[i]).length;
    assert.ok(right >= 79, `${right} of 81 right`);

    // A click turns an empty point black; with white chosen, a drag paints a row's empty run.
    const empty = board.indexOf(0);
    await click(d, await reviewPoint(d, empty % 9, Math.floor(empty / 9), 9));
    await waitFor(d, `return RoveImageImport.result().board[${empty}] === 1`);
    const runs = [];
    for (let y = 0; y < 9 && !runs.length; y++) {
      for (let x = 0; x + 2 < 9; x++) {
        const run = [0, 1, 2].map((k) => y * 9 + x + k);
        if (!run.includes(empty) && run.every((i) => board[i] === 0)) {
          runs.push(...run);
          break;
        }
      }
    }
    assert.equal(runs.length, 3, "an empty run of three points");
    await d.eval(`document.getElementById("image-paint-white").click(); return true;`);
    const [a, b] = [runs[0], runs[2]];
    await drag(d, await reviewPoint(d, a % 9, Math.floor(a / 9), 9), await reviewPoint(d, b % 9, Math.floor(b / 9), 9));
    await waitFor(d, `const b = RoveImageImport.result().board; return ${JSON.stringify(runs)}.every((i) => b[i] === 2)`);
    await screenshot(d, "image-import-review");

    await d.eval(`document.getElementById("image-confirm").click(); document.getElementById("image-import").click(); return true;`);
    await waitFor(d, `return !document.getElementById("image-dialog").open`);
    const sgf = await d.eval(`return Vennor.getSgf()`);
    const letters = "abcdefghi";
    const point = (i) => `${letters[i % 9]}${letters[Math.floor(i / 9)]}`;
    assert.ok(sgf.includes(`[${point(empty)}]`), sgf);
    assert.match(sgf, new RegExp(`AW[^A-Z]*\\[${point(runs[1])}\\]`), sgf);
    assert.match(sgf, /SZ\[9\]KM\[0\]HA\[0\]PL\[B\]GN\[画像から取り込んだ局面\]/);
    assert.equal(await d.eval(`const { S } = await import("/editor/state.js"); return S.originalName;`), "photo.sgf");
  } finally {
    await d.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("on a 1366 × 768 screen every button of the dialog is in view; a picture without a board says so", async () => {
  const { board: truth } = game(19, 7);
  const drawn = await drawBoard("raised", 19, truth, random(71));
  const shot = await photograph({ ...drawn }, random(72), { tilted: true });
  const d = await startDesktop({ screen: { width: 1366, height: 768 } });
  try {
    await d.eval(`document.getElementById("workspace-image-open").click(); return true;`);
    await waitFor(d, `return document.getElementById("image-dialog").open`);
    await d.eval(`RoveImageImport.nativeDrop({ name: "photo.jpg", bytes: ${JSON.stringify(Array.from(shot.jpeg))} }); return true;`);
    await status(d, "19路盤の四隅を見つけました。ずれていれば赤い点をドラッグして交点に合わせ、「石を認識する」を押してください。");
    await d.eval(`document.getElementById("image-recognize").click(); return true;`);
    await status(d, RECOGNIZED);
    const layout = await d.eval(`const dialog = document.getElementById("image-dialog");
      const out = [...dialog.querySelectorAll("button, select, input:not([type=file])")].filter((e) => {
        const r = e.getBoundingClientRect();
        return !(r.width > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight);
      }).map((e) => e.id);
      return { out, scrolls: dialog.scrollHeight > dialog.clientHeight, inner: [innerWidth, innerHeight] };`);
    assert.deepEqual(layout.out, [], JSON.stringify(layout));
    assert.equal(layout.scrolls, false, JSON.stringify(layout));
    await screenshot(d, "image-import-1366");

    const plain = await d.eval(`const c = document.createElement("canvas"); c.width = 300; c.height = 200;
      const ctx = c.getContext("2d"); ctx.fillStyle = "#9ab"; ctx.fillRect(0, 0, 300, 200);
      const blob = await new Promise((r) => c.toBlob(r, "image/png"));
      return Array.from(new Uint8Array(await blob.arrayBuffer()));`);
    await d.eval(`RoveImageImport.nativeDrop({ name: "wall.png", bytes: ${JSON.stringify(plain)} }); return true;`);
    await status(d, "盤の四隅を見つけられませんでした。左上の交点から順に四隅をクリックしてください。部分画像は先に範囲を指定してください。");
    assert.deepEqual(await corners(d), []);
  } finally {
    await d.stop();
  }
});
