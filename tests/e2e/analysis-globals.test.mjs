// The page publishes the analysis core's globals, and they work there as in Node.
import { test } from "node:test";
import assert from "node:assert/strict";
import { serveWeb } from "../support/serve-web.mjs";
import { launchChromium, openPage } from "../support/chromium.mjs";

test("RoveAnalysis and RoveGTP are frozen globals of the page", async () => {
  const server = await serveWeb({ extra: { "/favicon.ico": ["image/x-icon", ""] } });
  const browser = await launchChromium();
  try {
    const { page, errors } = await openPage(browser.context, server.url);
    await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
    const seen = await page.evaluate(() => {
      const snapshot = { sgf: "(;GM[1]SZ[9]KM[6.5];B[cc];W[gg])", size: 9, komi: 6.5, index: 2, path: [0, 0] };
      const [planned] = RoveAnalysis.plan(snapshot, "japanese", { seconds: 1 }, false);
      return {
        analysis: Object.keys(RoveAnalysis),
        gtp: Object.keys(RoveGTP),
        frozen: Object.isFrozen(RoveAnalysis) && Object.isFrozen(RoveGTP),
        commands: RoveGTP.positionCommands(planned.request).concat(RoveGTP.analyzeCommand(planned.request)),
      };
    });
    assert.deepEqual(seen.analysis, ["gtp", "point", "positionKeys", "rebaseResults", "identity", "effectiveRules",
      "regionPoints", "validateRegion", "plan", "normalizedResult", "validateArchive", "positionAt", "preview",
      "shortVisits", "candidateColor", "worstMoves"]);
    assert.deepEqual(seen.gtp, ["positionCommands", "analyzeCommand", "parseInfo", "Bridge"]);
    assert.equal(seen.frozen, true);
    assert.deepEqual(seen.commands.slice(-2), ["clear_cache", "kata-analyze B 10 rootInfo true"]);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
