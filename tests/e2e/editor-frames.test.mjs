// The guide and licence pages open in a framed dialog; keys pressed inside them reach this page.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserSuite, openPage } from "../support/chromium.mjs";

const suite = browserSuite();

test("Escape and the reload keys pressed inside the guide and licence frames reach the page", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  // Stands in for the page's reload guard: it sees the key and keeps the page.
  await page.evaluate(() => {
    window.seenKeys = [];
    window.addEventListener("keydown", (event) => {
      if (event.key === "Escape") return;
      window.seenKeys.push((event.ctrlKey ? "Ctrl+" : "") + event.key);
      event.preventDefault();
    }, true);
  });
  for (const link of ["このZelvoについて", "ライセンス"]) {
    await page.getByRole("link", { name: link, exact: true }).click();
    const dialog = page.locator("dialog.doc-dialog[open]");
    await dialog.waitFor();
    const frame = page.frameLocator("dialog.doc-dialog iframe");
    await frame.locator("body").click({ position: { x: 5, y: 5 } });
    await page.keyboard.press("F5");
    await page.keyboard.press("Control+r");
    await page.waitForFunction(() => window.seenKeys.length === 2);
    assert.deepEqual(await page.evaluate(() => window.seenKeys.splice(0)), ["F5", "Ctrl+r"], link);
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
  }
  assert.deepEqual(errors, []);
  await page.close();
});
