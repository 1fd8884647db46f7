// The editor's shortcuts typed into the real window (on a 1366x768 screen): Ctrl+O and Ctrl+S open
// the native dialogs, F1 the guide, and Ctrl+Q and Ctrl+W close the window through the close protocol.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startDesktop } from "../support/desktop.mjs";
import { dialog, mainWindow, waitFor, waitForDialog, xdotool } from "./host-tools.mjs";

test("Ctrl+O, Ctrl+S, F1 and Ctrl+Q in the window", async () => {
  const d = await startDesktop({ screen: "1366x768x24" });
  try {
    await d.eval(`await Vennor.pasteRecord("(;GM[1]SZ[9];B[ee];W[cc])"); return true`);
    const key = (keys) => xdotool(d, "key", keys);
    xdotool(d, "windowfocus", "--sync", mainWindow(d));
    await waitFor(d, `return document.hasFocus()`);
    await d.eval(`document.activeElement?.blur(); return true`);

    key("ctrl+o");
    await waitForDialog(d, "open");
    await dialog(d, { action: "cancel" });
    key("ctrl+s");
    assert.equal((await waitForDialog(d, "save")).name, "貼り付けた棋譜.sgf");
    await dialog(d, { action: "cancel" });
    key("F1");
    assert.ok(await waitFor(d, `return Boolean(document.querySelector("dialog.doc-dialog[open]"))`));
    await d.screenshot("editor-keys-guide");
    await d.eval(`document.querySelector("dialog.doc-dialog > button").click(); return true`);
    await waitFor(d, `return !document.querySelector("dialog.doc-dialog")`);

    // Unsaved work asks first: "キャンセル" keeps the window, "終了する" closes it.
    await d.eval(`document.getElementById("board-lock").click(); document.getElementById("pass").click();
      document.activeElement?.blur(); return true`);
    key("ctrl+q");
    assert.equal(await waitFor(d, `return document.querySelector("#app-confirm-dialog h2")?.textContent`), "Zelvoを終了");
    const answer = (label) => d.eval(`[...document.querySelectorAll("#app-confirm-dialog button")]
      .find((b) => b.textContent === ${JSON.stringify(label)}).click(); return true`);
    await answer("キャンセル");
    await waitFor(d, `return !document.getElementById("app-confirm-dialog")`);
    await d.eval(`document.activeElement?.blur(); return true`);
    key("ctrl+w");
    await waitFor(d, `return Boolean(document.getElementById("app-confirm-dialog"))`);
    await answer("終了する");
    const exit = await Promise.race([d.exited, new Promise((r) => setTimeout(() => r("still open"), 20000))]);
    assert.deepEqual(exit, { code: 0, signal: null });
  } finally {
    await d.stop();
  }
});
