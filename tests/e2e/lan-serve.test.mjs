// `zelvo serve` with the test engine: Chromium opens the printed share URL, the page reports ready
// with the remote marker in its head, and an engine request with the URL's token succeeds.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { launchChromium, openPage } from "../support/chromium.mjs";
import { startServe } from "./lan-helpers.mjs";

test("share URL printed by zelvo serve opens the UI in remote mode", async () => {
  const server = await startServe();
  const browser = await launchChromium();
  try {
    assert.match(server.url, /^http:\/\/127\.\d+\.\d+\.\d+:47832\/#token=[0-9a-f]{64}$/);
    // The start-up's data-folder step wrote the fallback configuration.
    const folders = fs.readdirSync(server.configHome);
    assert.equal(folders.length, 1);
    assert.ok(fs.statSync(path.join(server.configHome, folders[0], "default_gtp.cfg")).size > 0);

    const { page } = await openPage(browser.context, server.url);
    const marker = await page.evaluate(() => {
      const meta = document.head.querySelector('meta[name="rove-remote"]');
      return meta && meta.parentElement === document.head ? meta.getAttribute("content") : null;
    });
    assert.equal(marker, "1");

    // The page's own origin may use the engine with the token from the fragment.
    // The page takes the token out of the address bar, so it comes from the printed URL here.
    const shareToken = new URLSearchParams(new URL(server.url).hash.slice(1)).get("token");
    const reply = await page.evaluate(async (token) => {
      const call = async (action, t = token) => {
        const r = await fetch("/api/engine", {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Rove-Token": t,
            "X-Rove-Client": "e2e-client-0123456789" },
          body: JSON.stringify({ action, payload: {} }),
        });
        return { status: r.status, body: await r.text() };
      };
      return { poll: await call("poll"), forged: await call("poll", "0".repeat(64)) };
    }, shareToken);
    assert.equal(reply.poll.status, 200);
    assert.equal(JSON.parse(reply.poll.body).ok, true);
    assert.deepEqual(reply.forged, { status: 403, body: "Forbidden" });
  } finally {
    await browser.close();
    const { code } = await server.stop();
    assert.equal(code, 0, server.stderr());
  }
});
