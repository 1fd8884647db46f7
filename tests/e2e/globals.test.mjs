// The page's published globals: each one the host, the phone page and the tests call is there, the
// plain modules are frozen, and the functions callers use work in the page as they do in Node.
import { test } from "node:test";
import assert from "node:assert/strict";
import { serveWeb } from "../support/serve-web.mjs";
import { launchChromium, openPage } from "../support/chromium.mjs";

// The functions callers outside the modules use (the host's scripts, the phone page, the tests).
const CALLED = {
  GoRules: ["position", "apply", "play"],
  GoSgf: ["parse", "write"],
  GoScore: ["calculate"],
  GoExport: ["raster", "rotated", "scaledSurface", "openPrintPreview"],
  GoImport: ["decode", "parse"],
  RoveDialogs: ["confirm", "requestClose"],
  RoveRecordState: [],
  Vennor: ["loadSgf", "getSgf", "pasteRecord", "importFile", "nativeDrop", "nativeDrag", "rotateBoard", "mirrorBoard",
    "resetOrientation", "setCoordinates", "getCoordinates", "displayPoint", "analysisSnapshot", "peekAnalysisSnapshot",
    "loadAnalysisSnapshot", "previewAnalysis", "playAnalysisMove", "matchPlay"],
  RoveAnalysis: ["plan", "normalizedResult", "validateArchive", "point", "gtp"],
  RoveGTP: ["positionCommands", "analyzeCommand", "parseInfo", "Bridge"],
  RoveEngineArgs: [],
  RoveAnalysisControl: ["view", "rawCall"],
  RoveAnalysisDisplay: [],
  GoImageBoard: ["recognize", "transform", "sampleShift"],
  RoveImageImport: ["nativeDrop", "nativeDrag"],
  RoveMatchCore: [],
  RoveMatch: [],
};
const FROZEN = ["GoRules", "GoSgf", "GoScore", "GoImport", "RoveAnalysis", "RoveGTP"];

test("every published global is there with the functions callers use, and they work in the page", async () => {
  // Chromium asks for a site icon, which the page does not have.
  const server = await serveWeb({ extra: { "/favicon.ico": ["image/x-icon", ""] } });
  const browser = await launchChromium();
  try {
    const { page, errors } = await openPage(browser.context, server.url);
    const seen = await page.evaluate(async ({ called, frozen }) => {
      const missing = [];
      for (const [name, fns] of Object.entries(called)) {
        const value = globalThis[name];
        if (value === null || typeof value !== "object") missing.push(name);
        else for (const fn of fns) if (typeof value[fn] !== "function") missing.push(`${name}.${fn}`);
      }
      // A short round through the core: read, replay, score, write.
      const { root, size } = GoSgf.parse("(;GM[1]SZ[9];B[ee];W[])");
      let pos = GoRules.apply(GoRules.position(size), root.props, true);
      for (let n = root.children[0]; n; n = n.children[0]) pos = GoRules.apply(pos, n.props);
      // The analysis core: a plan of the shown position and its GTP commands.
      const snapshot = { sgf: "(;GM[1]SZ[9]KM[6.5];B[cc];W[gg])", size: 9, komi: 6.5, index: 2, path: [0, 0] };
      const [planned] = RoveAnalysis.plan(snapshot, "japanese", { seconds: 1 }, false);
      // The editor: a record loaded through the bridge comes back from it.
      await Vennor.loadSgf("(;GM[1]FF[4]SZ[9];B[cc];W[gg])", "globals.sgf");
      return {
        missing,
        notFrozen: frozen.filter((name) => !Object.isFrozen(globalThis[name])),
        phoneOnly: globalThis.RoveRemote,
        played: [pos.move, GoSgf.write(root), GoScore.calculate(pos, {}).black],
        converted: GoSgf.write(GoImport.parse("\\HS\nSTO 0 1 1 3 3\nSTO 0 2 2 15 15").root),
        commands: RoveGTP.positionCommands(planned.request).concat(RoveGTP.analyzeCommand(planned.request)).slice(-2),
        shown: Vennor.getSgf(),
      };
    }, { called: CALLED, frozen: FROZEN });
    assert.deepEqual(seen.missing, []);
    assert.deepEqual(seen.notFrozen, []);
    // The phone adapter is published only on a page served to a phone.
    assert.equal(seen.phoneOnly, undefined);
    assert.deepEqual(seen.played, [2, "(;GM[1]SZ[9];B[ee];W[])\n", 80]);
    assert.match(seen.converted, /;B\[dd\];W\[pp\]\)\n$/);
    assert.deepEqual(seen.commands, ["clear_cache", "kata-analyze B 10 rootInfo true"]);
    assert.match(seen.shown, /;B\[cc\];W\[gg\]\)/);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
