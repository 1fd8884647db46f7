// The scoring mode in the real desktop window: opened and marked by pointer clicks (xdotool).
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { startDesktop } from "../support/desktop.mjs";

const WALLS = "(;GM[1]FF[4]SZ[9]KM[6.5]AB[da][db][dc][dd][de][df][dg][dh][di]"
  + "AW[fa][fb][fc][fd][fe][ff][fg][fh][fi][aa][ab][ac][ad][ae])";

function click(env, [x, y]) {
  execFileSync("xdotool", ["mousemove", String(x), String(y), "click", "1"], { env });
}

/** Waits in the page until `condition` (a script expression) holds; answers its last value. */
async function until(d, condition) {
  return d.eval(`for (let t = 0; t < 200; t++) {
      const value = ${condition};
      if (value) return value;
      await new Promise((r) => setTimeout(r, 50));
    }
    return ${condition};`);
}

test("scoring in the desktop window: the floating panel, a dead group clicked, closed again", async () => {
  const d = await startDesktop();
  try {
    await d.eval(`
      const { S } = await import("/editor/state.js");
      const { rebuild } = await import("/editor/session.js");
      const { refresh } = await import("/editor/refresh.js");
      const { root, size } = GoSgf.parse(${JSON.stringify(WALLS)});
      Object.assign(S, { root, size, choices: new WeakMap(), index: 0, editing: true, dirty: false });
      rebuild();
      refresh();
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
      return true;`);
    const env = d.xvfb.env;
    const button = await d.eval(`const r = document.getElementById("score").getBoundingClientRect();
      return [Math.round(screenX + r.left + r.width / 2), Math.round(screenY + r.top + r.height / 2)];`);
    click(env, button);
    const result = `document.querySelector("#score-panel iframe")?.contentDocument?.getElementById("result")?.textContent`;
    assert.equal(await until(d, result), "白の33.5目勝ち");
    assert.equal(await d.eval(`return document.getElementById("side-panel").inert`), true);

    const stone = await d.eval(`
      const c = document.getElementById("board");
      const r = c.getBoundingClientRect();
      const g = Vennor.peekAnalysisSnapshot().geometry;
      const k = r.width / g.extent;
      const p = Vennor.displayPoint(2 * 9);
      return [Math.round(screenX + r.left + (g.start + (p % 9) * g.gap) * k),
        Math.round(screenY + r.top + (g.start + Math.floor(p / 9) * g.gap) * k)];`);
    click(env, stone);
    assert.equal(await until(d, `${result} === "白の1.5目勝ち" && ${result}`), "白の1.5目勝ち");
    // Let the web view paint the marked board and the panel before the X screen is read.
    await d.eval(`for (let i = 0; i < 10; i++) await new Promise((r) => requestAnimationFrame(r));
      await new Promise((r) => setTimeout(r, 500));
      return true;`);
    d.screenshot("desktop-scoring");

    const close = await d.eval(`const r = document.querySelector("#score-panel .score-x").getBoundingClientRect();
      return [Math.round(screenX + r.left + r.width / 2), Math.round(screenY + r.top + r.height / 2)];`);
    click(env, close);
    assert.equal(await until(d, `!document.getElementById("score-panel") && "closed"`), "closed");
    assert.equal(await d.eval(`return document.getElementById("side-panel").inert`), false);
  } finally {
    await d.stop();
  }
});
