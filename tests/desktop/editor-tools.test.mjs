// Board tools in the real desktop window: a drag stroke with the square tool, undone by Ctrl+Z.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { startDesktop } from "../support/desktop.mjs";

function xdotool(env, ...args) {
  return execFileSync("xdotool", args, { env }).toString();
}

const HEAD = "(;GM[1]FF[4]CA[UTF-8]AP[VennorEditor:0.4.0]SZ[19]KM[0]";
const RECORD = `const { S } = await import("/editor/state.js"); return GoSgf.write(S.root);`;

/** Waits in the page until the record as written equals `want`, then answers the record. */
function recordSoon(d, want) {
  return d.eval(`const { S } = await import("/editor/state.js");
    for (let t = 0; t < 200 && (GoSgf.write(S.root) !== ${JSON.stringify(want)} || S.strokeActive); t++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    return GoSgf.write(S.root);`);
}

test("a drag with the square tool in the desktop window marks every point on the way, one undo step", async () => {
  const d = await startDesktop();
  try {
    await d.eval(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
    await d.eval(`document.getElementById("layout-edit").click();
      document.getElementById("tool-summary").click();
      document.querySelector('#tool-table .tool-button[data-tool="SQ"]').click();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return true;`);
    const [from, to] = await d.eval(`
      const c = document.getElementById("board");
      const r = c.getBoundingClientRect();
      const g = Vennor.peekAnalysisSnapshot().geometry;
      const k = r.width / g.extent;
      return [[3, 3], [8, 3]].map(([x, y]) => {
        const p = Vennor.displayPoint(y * 19 + x);
        return [Math.round(screenX + r.left + (g.start + (p % 19) * g.gap) * k),
          Math.round(screenY + r.top + (g.start + Math.floor(p / 19) * g.gap) * k)];
      });`);
    const env = d.xvfb.env;
    xdotool(env, "mousemove", String(from[0]), String(from[1]), "mousedown", "1");
    xdotool(env, "mousemove", String(to[0]), String(to[1]), "mouseup", "1");
    const marked = `${HEAD}SQ[dd][ed][fd][gd][hd][id])\n`;
    assert.equal(await recordSoon(d, marked), marked);
    // The web view paints after the page has drawn: give it a few frames before the X screenshot.
    await d.eval(`for (let i = 0; i < 10; i++) await new Promise((r) => requestAnimationFrame(r)); return true;`);
    d.screenshot("desktop-editor-tools");
    assert.equal(await d.eval(`const { S } = await import("/editor/state.js"); return S.undoStack.length;`), 1);
    assert.equal(await d.eval(`return document.getElementById("undo").disabled;`), false);
    xdotool(env, "key", "ctrl+z");
    assert.equal(await recordSoon(d, `${HEAD})\n`), `${HEAD})\n`);
    assert.equal(await d.eval(RECORD), `${HEAD})\n`);
  } finally {
    await d.stop();
  }
});
