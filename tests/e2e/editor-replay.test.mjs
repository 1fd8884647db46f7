// Automatic replay and the undo/redo and first/last keyboard shortcuts in Chromium.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserSuite, openPage } from "../support/chromium.mjs";
import { loadRecord, clickPoint, moveText, record } from "./editor-helpers.mjs";

const suite = browserSuite();
const WAIT = { timeout: 20000 };

const buttonText = (page) => page.locator("#auto-play").textContent();
const stopped = (page) => page.waitForFunction(() => document.getElementById("auto-play").textContent === "自動 ►", null, WAIT);

test("automatic replay steps on, stops at a pending move without a dialog, on a key, when hidden", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  // Move 3 plays onto a stone and waits for the user's decision.
  await loadRecord(page, "(;SZ[9];B[aa];AW[ii];W[bb];B[aa]XVNPENDING[1];W[cc])");
  assert.equal(await page.locator("#auto-play").textContent(), "自動 ►");
  await page.click("#auto-play");
  assert.equal(await buttonText(page), "停止 Ⅱ");
  await stopped(page);
  assert.equal(await moveText(page), "手数2／4手", "the setup step was passed over, the pending move not reached");
  assert.equal(await page.locator("dialog[open]").count(), 0);

  // A key press anywhere stops it; so does the page being hidden.
  await loadRecord(page, "(;SZ[9];B[aa];W[bb];B[cc];W[dd];B[ee];W[ff];B[gg])");
  await page.selectOption("#auto-seconds", "1");
  await page.click("#auto-play");
  await page.waitForFunction(() => document.getElementById("move").textContent.startsWith("手数1／"), null, WAIT);
  await page.keyboard.press("Shift");
  assert.equal(await buttonText(page), "自動 ►");
  const at = await moveText(page);
  await page.click("#auto-play");
  await page.evaluate(() => {
    Object.defineProperty(document, "hidden", { value: true, configurable: true });
    document.dispatchEvent(new Event("visibilitychange"));
  });
  assert.equal(await buttonText(page), "自動 ►");
  await page.evaluate(() => { delete document.hidden; });
  assert.equal(await moveText(page), at, "a replay stopped at once moves nothing");

  // Run to the end: replay stops there and the button is disabled at the last step.
  await loadRecord(page, "(;SZ[9];B[aa];W[bb])");
  await page.click("#auto-play");
  await stopped(page);
  assert.equal(await moveText(page), "手数2／2手");
  assert.equal(await page.locator("#auto-play").isDisabled(), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test("Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z undo and redo; Home and End go to the first and last step", async () => {
  const { page } = await openPage(suite.browser.context, suite.server.url);
  await loadRecord(page, "(;SZ[9])", { editing: true });
  await clickPoint(page, 2, 2);
  await clickPoint(page, 3, 3);
  await page.keyboard.press("Control+z");
  assert.equal(await record(page), "(;SZ[9];B[cc])\n");
  await page.keyboard.press("Control+z");
  await page.keyboard.press("Control+y");
  assert.equal(await record(page), "(;SZ[9];B[cc])\n");
  await page.keyboard.press("Control+Shift+z");
  assert.equal(await record(page), "(;SZ[9];B[cc];W[dd])\n");
  await page.keyboard.press("Home");
  assert.equal(await moveText(page), "手数0／2手");
  await page.keyboard.press("End");
  assert.equal(await moveText(page), "手数2／2手");

  // Inside a text field the keys belong to the field.
  await page.click("#layout-edit");
  await page.locator("#comment-edit").click();
  await page.keyboard.press("Control+z");
  await page.keyboard.press("Home");
  assert.equal(await record(page), "(;SZ[9];B[cc];W[dd])\n");
  assert.equal(await moveText(page), "手数2／2手");
  await page.close();
});
