// Files dropped on the real window: a GTK drag source and xdotool drive the XDND protocol; stubs
// in the page record the phases and payloads the host hands to the script entry points.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDesktop } from "../support/desktop.mjs";
import { startDragSource, waitFor } from "./host-tools.mjs";

const RECORDER = `
  window.__drop = { drags: [], drops: [] };
  window.RoveImageImport = {
    nativeDrag(phase) { window.__drop.drags.push(phase); return true; },
    nativeDrop(payload) { window.__drop.drops.push(payload); return true; },
  };
  return true;`;

test("drops reach the page's entry points with their phases and payloads", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-drop-"));
  const record = path.join(dir, "棋譜 one.SGF");
  fs.writeFileSync(record, Buffer.from([0x28, 0x3b, 0xe3, 0x81, 0x82, 0x29, 0x00, 0xff]));
  const d = await startDesktop();
  try {
    await d.eval(RECORDER);
    // The window is centred on the 1920×1080 screen: 1280×980 at (320, 50).
    const one = await startDragSource(d, [record]);
    try {
      await one.drag([[400, 200], [700, 400], [900, 500]]);
      const drops = await waitFor(d, "return window.__drop.drops.length && window.__drop.drops");
      assert.deepEqual(drops, [{
        bytes: [0x28, 0x3b, 0xe3, 0x81, 0x82, 0x29, 0x00, 0xff],
        name: "棋譜 one.SGF",
        x: 580,
        y: 450,
      }]);
      // Movement over the window produces no call: only enter and drop.
      assert.deepEqual(await d.eval("return window.__drop.drags"), ["enter", "drop"]);

      // In and out again, released over the source: enter and leave, no drop.
      await d.eval("window.__drop.drags = []; return true");
      await one.drag([[600, 300], [700, 350], [100, 100]]);
      assert.deepEqual(await waitFor(d, "return window.__drop.drags.length >= 2 && window.__drop.drags"),
        ["enter", "leave"]);
      assert.equal(await d.eval("return window.__drop.drops.length"), 1);
    } finally {
      one.stop();
    }

    // Two files at once are refused with the position.
    const two = await startDragSource(d, [record, record]);
    try {
      await two.drag([[500, 300], [800, 600]]);
      const drops = await waitFor(d, "return window.__drop.drops.length > 1 && window.__drop.drops");
      assert.deepEqual(drops[1], { error: "ファイルは１つずつ読み込んでください", x: 480, y: 550 });
    } finally {
      two.stop();
    }
  } finally {
    await d.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
