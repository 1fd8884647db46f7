// The page loads the game core as globals in the browser.
import { test } from "node:test";
import assert from "node:assert/strict";
import { serveWeb } from "../support/serve-web.mjs";
import { launchChromium, openPage } from "../support/chromium.mjs";

test("GoRules, GoSgf and GoScore are globals with their members, without console errors", async () => {
  // Chromium asks for a site icon, which the page does not have.
  const server = await serveWeb({ extra: { "/favicon.ico": ["image/x-icon", ""] } });
  const browser = await launchChromium();
  try {
    const { page, errors } = await openPage(browser.context, server.url);
    const members = await page.evaluate(() => ({
      GoRules: Object.keys(globalThis.GoRules ?? {}),
      GoSgf: Object.keys(globalThis.GoSgf ?? {}),
      GoScore: Object.keys(globalThis.GoScore ?? {}),
      frozen: [GoRules, GoSgf, GoScore].every((o) => Object.isFrozen(o)),
      // A short round through all three in the page.
      played: (() => {
        const { root, size } = GoSgf.parse("(;GM[1]SZ[9];B[ee];W[])");
        let pos = GoRules.apply(GoRules.position(size), root.props, true);
        for (let n = root.children[0]; n; n = n.children[0]) pos = GoRules.apply(pos, n.props);
        return [pos.move, GoSgf.write(root), GoScore.calculate(pos, {}).black];
      })(),
    }));
    assert.deepEqual(members.GoRules, ["EMPTY", "BLACK", "WHITE", "other", "position", "copy", "neighbors", "group",
      "play", "forcePlay", "coordinate", "encode", "expanded", "apply"]);
    assert.deepEqual(members.GoSgf, ["parse", "write", "node", "create", "LIMIT"]);
    assert.deepEqual(members.GoScore, ["calculate"]);
    assert.ok(members.frozen);
    assert.deepEqual(members.played, [2, "(;GM[1]SZ[9];B[ee];W[])\n", 80]);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
