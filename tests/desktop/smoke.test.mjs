// The real desktop window under Xvfb: it starts, serves the embedded page, and the page reports ready.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { execFileSync } from "node:child_process";
import { startDesktop } from "../support/desktop.mjs";

test("desktop window shows the start page and keeps its data folder", async () => {
  const configHome = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-smoke-"));
  const d = await startDesktop({ configHome });
  try {
    assert.equal(await d.eval("return document.title"), "dedudev");
    assert.equal(await d.eval("return location.href"), "zelvo://app/index.html");
    // Query and fragment are ignored when a document is looked up; a missing one answers 404.
    const status = await d.eval(`
      const ok = await fetch("app.js?v=66#x");
      const missing = await fetch("no-such-file.js");
      return [ok.status, ok.headers.get("content-type"), missing.status];`);
    assert.deepEqual(status, [200, "text/javascript; charset=utf-8", 404]);
    assert.equal(await d.eval("return typeof window.zelvoHost?.invoke"), "function");
    await d.eval(`localStorage.setItem("rove-smoke", "kept"); return true;`);
    await d.eval(`await document.fonts.ready;
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));`);
    // Rendered text (antialiased glyphs) gives far more than the two flat colours of a blank page.
    // The X server shows the frame a moment after the page drew it: look again until it is there.
    let colours;
    for (const until = Date.now() + 10000; ; await new Promise((r) => setTimeout(r, 200))) {
      const shot = d.screenshot("desktop-smoke");
      colours = Number(execFileSync("convert", [shot, "-format", "%k", "info:"]).toString());
      if (colours > 20 || Date.now() > until) break;
    }
    assert.ok(colours > 20, `screenshot has only ${colours} colours`);
  } finally {
    await d.stop();
  }
  // localStorage lives in the per-user data folder and survives a restart.
  const again = await startDesktop({ configHome: configHome });
  try {
    assert.equal(await again.eval(`return localStorage.getItem("rove-smoke")`), "kept");
    assert.ok(fs.existsSync(path.join(configHome, "app.zelvo.desktop")));
  } finally {
    await again.stop();
    fs.rmSync(configHome, { recursive: true, force: true });
  }
});
