// Loading and saving in the real window: a record file dropped through the host, and "棋譜全体を保存"
// through the native save dialog (answered through the test hook).
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDesktop } from "../support/desktop.mjs";
import { dialog, startDragSource, waitFor, waitForDialog } from "./host-tools.mjs";


const STATE = `const { S } = await import("/editor/state.js");
  return { name: S.originalName, dirty: S.dirty, sgf: GoSgf.write(S.root), message: document.getElementById("message").textContent };`;

test("a dropped record file opens; the whole-record save writes the file and clears the dirty flag", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-records-"));
  const file = path.join(dir, "対局 1.SGF");
  fs.writeFileSync(file, "(;GM[1]FF[4]SZ[9]PB[甲];B[ee];W[cc])");
  const d = await startDesktop();
  try {
    const source = await startDragSource(d, [file]);
    try {
      await source.drag([[400, 200], [700, 400], [700, 450]]);
    } finally {
      source.stop();
    }
    // The window may not hold the focus after the drop: then the file waits for the user's button.
    const arrived = await waitFor(d, `const n = document.getElementById("drop-notice");
      return document.getElementById("record-title").textContent === "対局 1" ? "loaded" : (!n.hidden && "pending");`);
    if (arrived === "pending") await d.eval(`document.getElementById("drop-load").click(); return true`);
    await waitFor(d, `return document.getElementById("record-title").textContent === "対局 1"`);
    let state = await d.eval(STATE);
    assert.equal(state.name, "対局 1.sgf");
    assert.match(state.sgf, /PB\[甲\];B\[ee\];W\[cc\]\)/);

    await d.eval(`document.getElementById("board-lock").click(); document.getElementById("pass").click(); return true`);
    assert.equal((await d.eval(STATE)).dirty, true);
    await d.eval(`document.getElementById("save-menu-button").click();
      document.getElementById("menu-save").click(); return true`);
    const shown = await waitForDialog(d, "save");
    assert.equal(shown.name, "対局 1.sgf");
    const target = path.join(dir, "saved.sgf");
    await dialog(d, { action: "accept", path: target });
    await waitFor(d, `return document.getElementById("message").textContent === "SGFファイルを保存しました：saved.sgf"`);
    state = await d.eval(STATE);
    assert.equal(state.dirty, false);
    assert.equal(fs.readFileSync(target, "utf8"),
      "(;GM[1]FF[4]SZ[9]PB[甲]CA[UTF-8]KM[0];B[ee];W[cc];B[])\n");
    await d.screenshot("records-desktop-saved");
  } finally {
    await d.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
