// Importing a board from a photo in the real window: the photo file is dropped on the open dialog,
// the four corners are clicked with the mouse, the stones recognised, one corrected on the review
// board, and the position imported as a new record.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDesktop } from "../support/desktop.mjs";
import { startDragSource, waitFor, xdotool, sleep } from "./host-tools.mjs";
import { game, drawBoard, photograph } from "../e2e/image-corpus.mjs";
import { random } from "../js/core/games.mjs";

async function status(d, text) {
  const seen = await waitFor(d, `return document.getElementById("image-status").textContent === ${JSON.stringify(text)}`, 20000);
  if (!seen) {
    await d.screenshot("image-import-failed");
    assert.equal(await d.eval(`return document.getElementById("image-status").textContent`), text);
  }
}

/** Screen position of a point given in an element's own pixels (the review board: 500 × 500). */
async function screenPoint(d, id, x, y) {
  // The web view fills the undecorated window at (screenX, screenY).
  return d.eval(`const c = document.getElementById(${JSON.stringify(id)}); const r = c.getBoundingClientRect();
    const w = c.id === "image-review" ? 500 : c.width, h = c.id === "image-review" ? 500 : c.height;
    return [Math.round(screenX + r.left + ${x} * r.width / w), Math.round(screenY + r.top + ${y} * r.height / h)];`);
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

test("a dropped photo is recognised, corrected and imported in the window", async () => {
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
    await d.eval(`const s = document.getElementById("image-size"); s.value = "9"; s.dispatchEvent(new Event("change")); return true;`);
    const source = await startDragSource(d, [file]);
    try {
      await source.drag([[700, 400], [900, 500]]);
    } finally {
      source.stop();
    }
    await status(d, "左上の交点をクリックしてください。部分画像は先に範囲を指定してください。");
    assert.deepEqual(await d.eval(`const c = document.getElementById("image-source"); return [c.width, c.height];`),
      [shot.image.width, shot.image.height]);

    for (const corner of shot.corners) await click(d, await screenPoint(d, "image-source", corner.x, corner.y));
    await status(d, "水色の線が元画像の交点に合っているか確認し、「石を認識する」を押してください。");
    await d.eval(`document.getElementById("image-recognize").click(); return true;`);
    await status(d, "石の配置を認識しました。石数を確認し、誤認識は右の盤面をクリックして修正してください。");
    const board = await d.eval(`return RoveImageImport.result().board`);
    const right = board.filter((c, i) => c === truth[i]).length;
    assert.ok(right >= 79, `${right} of 81 right`);

    // Correct one intersection on the review board: an empty one becomes black.
    const empty = board.indexOf(0);
    const g = 440 / 8;
    await click(d, await screenPoint(d, "image-review", 30 + (empty % 9) * g, 30 + Math.floor(empty / 9) * g));
    await waitFor(d, `return RoveImageImport.result().board[${empty}] === 1`);
    await screenshot(d, "image-import-review");

    await d.eval(`document.getElementById("image-confirm").click(); document.getElementById("image-import").click(); return true;`);
    await waitFor(d, `return !document.getElementById("image-dialog").open`);
    const sgf = await d.eval(`return Vennor.getSgf()`);
    const letters = "abcdefghi";
    assert.ok(sgf.includes(`[${letters[empty % 9]}${letters[Math.floor(empty / 9)]}]`), sgf);
    assert.match(sgf, /SZ\[9\]KM\[0\]HA\[0\]PL\[B\]GN\[画像から取り込んだ局面\]/);
    assert.equal(await d.eval(`const { S } = await import("/editor/state.js"); return S.originalName;`), "photo.sgf");
    await screenshot(d, "image-import-done");
  } finally {
    await d.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
