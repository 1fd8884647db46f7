// The start page in Chromium: it loads every script without a console error and reports ready.
import { test } from "node:test";
import assert from "node:assert/strict";
import { serveWeb } from "../support/serve-web.mjs";
import { launchChromium, openPage } from "../support/chromium.mjs";

test("start page loads in Chromium without console errors", async () => {
  const server = await serveWeb();
  const browser = await launchChromium();
  try {
    const { page, errors } = await openPage(browser.context, server.url + "index.html");
    assert.equal(await page.title(), "dedudev");
    assert.equal(await page.evaluate(() => typeof window.zelvoHost), "undefined");
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
