// The editor in the real desktop window: moves played by pointer clicks on the board (xdotool).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { startDesktop } from "../support/desktop.mjs";

function xdotool(env, ...args) {
  return execFileSync("xdotool", args, { env }).toString();
}

test("clicking the board in the desktop window plays moves", async () => {
  const d = await startDesktop();
  try {
    await d.eval(`await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return true;`);
    assert.equal(await d.eval(`return document.getElementById("move").textContent`), "手数0／0手");
    const points = await d.eval(`
      const c = document.getElementById("board");
      const r = c.getBoundingClientRect();
      const g = Vennor.peekAnalysisSnapshot().geometry;
      const k = r.width / g.extent;
      // Screen position: the web view fills the undecorated window at (screenX, screenY).
      return [[3, 3], [15, 15], [15, 3]].map(([x, y]) => {
        const p = Vennor.displayPoint(y * 19 + x);
        return [Math.round(screenX + r.left + (g.start + (p % 19) * g.gap) * k),
          Math.round(screenY + r.top + (g.start + Math.floor(p / 19) * g.gap) * k)];
      });`);
    const env = d.xvfb.env;
    for (const [i, [x, y]] of points.entries()) {
      xdotool(env, "mousemove", String(x), String(y), "click", "1");
      // Wait for the move to be drawn before the next click (a loaded machine can be slow).
      await d.eval(`const want = "手数${i + 1}／${i + 1}手";
        for (let t = 0; t < 100 && document.getElementById("move").textContent !== want; t++) {
          await new Promise((r) => setTimeout(r, 50));
        }
        return true;`);
    }
    assert.equal(await d.eval(`return document.getElementById("move").textContent`), "手数3／3手");
    assert.equal(await d.eval(`const { S } = await import("/editor/state.js"); return GoSgf.write(S.root);`),
      "(;GM[1]FF[4]CA[UTF-8]AP[VennorEditor:0.4.0]SZ[19]KM[0];B[dd];W[pp];B[pd])\n");
    d.screenshot("desktop-editor-play");
  } finally {
    await d.stop();
  }
});
