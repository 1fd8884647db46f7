// The editor's keyboard shortcuts in Chromium, with a stand-in for the desktop host's bridge: open,
// save, save under another name, the guide, closing through the close protocol; none of them from a
// text field. The board's keyboard frame starts on the last move.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { serveWeb } from "../support/serve-web.mjs";
import { launchChromium } from "../support/chromium.mjs";
import { press } from "./editor-helpers.mjs";

let server, browser;
before(async () => {
  server = await serveWeb();
  browser = await launchChromium();
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function open() {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.addInitScript(() => {
    window.hostCalls = [];
    window.zelvoHost = {
      invoke: async (command) => {
        window.hostCalls.push(command);
        return command === "desktop_save" ? { saved: false } : {};
      },
    };
  });
  await page.goto(server.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  await page.evaluate(() => Vennor.pasteRecord("(;SZ[9];B[cc];W[gg];B[ce])"));
  return { page, errors };
}

const calls = (page) => page.evaluate(() => window.hostCalls.filter((c) => c !== "engine_call"));
const callsSoon = (page, count) => page.waitForFunction((n) => window.hostCalls.filter((c) => c !== "engine_call").length >= n, count);

test("Ctrl+O, Ctrl+S, Ctrl+Shift+S, F1, Ctrl+W and Ctrl+Q outside text fields, and nothing inside one", async () => {
  const { page, errors } = await open();
  await page.locator(".ws-footer").click();

  const [chooser] = await Promise.all([page.waitForEvent("filechooser"), page.keyboard.press("Control+o")]);
  assert.equal(chooser.isMultiple(), false);

  for (const [key, count] of [["Control+s", 1], ["Control+Shift+s", 2], ["Control+S", 3]]) {
    await page.keyboard.press(key);
    await callsSoon(page, count);
  }
  assert.deepEqual(await calls(page), ["desktop_save", "desktop_save", "desktop_save"]);

  await page.keyboard.press("F1");
  const guide = page.locator("dialog.doc-dialog[open]");
  await guide.waitFor();
  assert.equal(await guide.locator("iframe").getAttribute("src"), "guide.html");
  await page.keyboard.press("F1");
  assert.equal(await page.locator("dialog.doc-dialog").count(), 1, "a second F1 opens no second guide");
  await guide.getByRole("button", { name: "碁盤に戻る" }).click();
  await page.waitForFunction(() => !document.querySelector("dialog.doc-dialog"));

  // A clean record closes at once; a dirty one asks first, and "キャンセル" keeps the window.
  await page.keyboard.press("Control+w");
  await callsSoon(page, 4);
  await page.click("#board-lock");
  await page.click("#pass");
  await page.locator(".ws-footer").click();
  await page.keyboard.press("Control+q");
  const ask = page.locator("#app-confirm-dialog");
  await ask.waitFor();
  assert.equal(await ask.locator("h2").textContent(), "Zelvoを終了");
  await press(ask, "キャンセル");
  await page.keyboard.press("Control+q");
  await ask.waitFor();
  await press(ask, "終了する");
  await callsSoon(page, 5);
  assert.deepEqual((await calls(page)).slice(3), ["desktop_close", "desktop_close"]);

  // In a text field every one of these keys belongs to the field.
  await page.click("#tab-moves");
  await page.focus("#comment-edit");
  for (const key of ["Control+o", "Control+s", "Control+Shift+s", "F1", "Control+w", "Control+q"]) await page.keyboard.press(key);
  await page.evaluate(() => new Promise((resolve) => setTimeout(resolve, 300)));
  assert.equal((await calls(page)).length, 5);
  assert.equal(await page.locator("dialog[open]").count(), 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the board's keyboard frame appears on the last move and moves from there", async () => {
  const { page, errors } = await open();
  const focus = () => page.evaluate(async () => {
    const { S } = await import("/editor/state.js");
    return [S.keyboardBoard, S.focusPoint];
  });
  await page.locator("#board").focus();
  assert.deepEqual(await focus(), [false, 0]);
  await page.keyboard.press("ArrowRight");
  assert.deepEqual(await focus(), [true, 4 * 9 + 2], "the frame shows on ce, the last move");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Shift+ArrowUp");
  assert.deepEqual(await focus(), [true, 3 * 9 + 3]);
  // Back one step: the last move is gg now, and the frame, once taken away, starts there.
  await page.keyboard.press("ArrowUp");
  await page.locator(".ws-footer").click();
  await page.locator("#board").focus();
  await page.keyboard.press("Shift+ArrowDown");
  assert.deepEqual(await focus(), [true, 6 * 9 + 6]);
  assert.deepEqual(errors, []);
  await page.close();
});
