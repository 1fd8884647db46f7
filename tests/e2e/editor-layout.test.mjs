// The board takes the largest size that fits its area and refits whenever the layout around it changes.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { browserSuite, openPage } from "../support/chromium.mjs";
import { ARTIFACTS } from "../support/xvfb.mjs";
import { loadRecord } from "./editor-helpers.mjs";

const suite = browserSuite();

/** Board width and the space left between the board column's last visible part and the footer. */
const layout = (page) => page.evaluate(() => {
  const board = document.getElementById("board").getBoundingClientRect();
  const parts = [...document.getElementById("board-col").children].filter((n) => !n.hidden);
  const bottom = Math.max(...parts.map((n) => n.getBoundingClientRect().bottom));
  const footer = document.querySelector(".ws-footer").getBoundingClientRect().top;
  return { board: Math.round(board.width), spare: Math.round(footer - bottom) };
});

/** Waits until the board has settled at a width that `accept` takes, and answers the layout. */
async function settled(page, accept) {
  let last = null;
  await page.waitForFunction(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))));
  for (let i = 0; i < 100; i++) {
    const now = await layout(page);
    if (last && now.board === last.board && accept(now)) return now;
    last = now;
    await page.waitForTimeout(50);
  }
  return last;
}

test("at 1366x768 the board fills the height left, shrinks for a long comment and grows back", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await page.setViewportSize({ width: 1366, height: 768 });
  const full = await settled(page, (l) => l.spare >= 0 && l.spare < 48);
  assert.ok(full.spare >= 0 && full.spare < 48, `the board column ends just above the footer: ${JSON.stringify(full)}`);
  await page.screenshot({ path: path.join(ARTIFACTS, "layout-1366x768.png") });

  const comment = Array.from({ length: 8 }, (_, i) => `第${i + 1}行のコメント`).join("\n");
  await loadRecord(page, `(;GM[1]SZ[19]C[${comment}];B[dd])`);
  const shrunk = await settled(page, (l) => l.board < full.board && l.spare >= 0);
  assert.ok(shrunk.board < full.board && shrunk.spare >= 0, `the comment takes room from the board: ${JSON.stringify(shrunk)}`);

  await page.click("#next");
  const back = await settled(page, (l) => l.board === full.board);
  assert.equal(back.board, full.board, "without the comment the board takes its full size again");
  assert.deepEqual(errors, []);
  await page.close();
});

test("screens of 1920x1080 and a phone's 390x844 keep the board inside the window", async () => {
  for (const [width, height] of [[1920, 1080], [390, 844]]) {
    const { page, errors } = await openPage(suite.browser.context, suite.server.url);
    await page.setViewportSize({ width, height });
    const now = await settled(page, (l) => l.board > 0);
    const box = await page.locator("#board").boundingBox();
    assert.ok(box.x >= 0 && box.x + box.width <= width, `${width}x${height}: board inside the width`);
    if (width >= 900) assert.ok(now.spare >= 0 && now.spare < 48, `${width}x${height}: ${JSON.stringify(now)}`);
    else assert.equal(Math.round(box.width), width - 32, `${width}x${height}: the phone board spans the page`);
    await page.screenshot({ path: path.join(ARTIFACTS, `layout-${width}x${height}.png`) });
    assert.deepEqual(errors, []);
    await page.close();
  }
});
