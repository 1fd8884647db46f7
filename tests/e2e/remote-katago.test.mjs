// Opt-in: the phone page over `zelvo serve` with a real KataGo as the PC's engine. Runs when a
// KataGo build is found (ZELVO_KATAGO_DIR, or ../shared/katago beside the repository or its
// worktree folder); skipped with the reason otherwise.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { katagoFolder } from "../support/katago.mjs";
import { ZELVO_BIN } from "./lan-helpers.mjs";
import { installRoad, launchPhone, openPhone, remoteCall, serveKataGo } from "./remote-helpers.mjs";

const KATAGO_DIR = katagoFolder();
const skip = !KATAGO_DIR ? "no KataGo build found (set ZELVO_KATAGO_DIR to a folder with katago and model.bin.gz)"
  : !fs.existsSync(ZELVO_BIN) ? "zelvo is not built (" + ZELVO_BIN + ")" : false;

const SGF = "(;GM[1]FF[4]SZ[19]KM[6.5];B[pd];W[dp];B[pp];W[dd];B[fq];W[cn])";

test("the phone page analyses a 19×19 position with the PC's KataGo", { skip, timeout: 300000 }, async (t) => {
  const serve = await serveKataGo(KATAGO_DIR);
  const browser = await launchPhone();
  try {
    const { page, errors } = await openPhone(browser.context, serve.url);
    const started = await remoteCall(page, "start", {});
    if (started.error) {
      t.skip("KataGo did not start: " + started.error);
      return;
    }
    assert.equal(started.result.running, true);
    await installRoad(page);
    const outcome = await page.evaluate(async (sgf) => {
      const road = window.__road;
      const final = (id) => new Promise((resolve, reject) => {
        const end = Date.now() + 240000;
        const check = () => {
          const found = road.events.find((e) => e.type === "result" && e.data.id === id && e.data.isDuringSearch !== true);
          if (found) resolve(found.data);
          else if (Date.now() > end) reject(new Error("no final result for " + id + "; poll errors: " + road.errors.join(" / ")));
          else setTimeout(check, 50);
        };
        check();
      });
      await road.bridge.call("send", { id: "v", action: "query_version" });
      const version = await final("v");
      const snapshot = { sgf, size: 19, komi: 6.5, index: 6, path: [0, 0, 0, 0, 0, 0], geometry: null };
      const [planned] = globalThis.RoveAnalysis.plan(snapshot, "japanese", { seconds: 1 }, false);
      await road.bridge.call("send", { id: "a1", ...planned.request });
      const last = await final("a1");
      const stored = globalThis.RoveAnalysis.normalizedResult(last, 19);
      await globalThis.RoveRemote.call("stop");
      road.running = false;
      return { version, error: last.error, moves: stored.moveInfos.map((m) => m.move), visits: stored.rootInfo.visits, pollErrors: road.errors };
    }, SGF);
    assert.equal(outcome.version.name, "KataGo");
    assert.equal(outcome.version.supportsAnalysis, true);
    assert.equal(outcome.error, undefined);
    assert.ok(outcome.moves.length > 0, "candidates");
    assert.ok(outcome.moves.every((m) => /^([A-HJ-T](1[0-9]|[1-9])|pass)$/.test(m)), outcome.moves.join(" "));
    assert.ok(outcome.visits > 0);
    assert.deepEqual(outcome.pollErrors, []);
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await serve.stop();
  }
});

test("the phone page's own controls show the PC's KataGo candidates on the board", { skip, timeout: 300000 }, async (t) => {
  const serve = await serveKataGo(KATAGO_DIR);
  const browser = await launchPhone();
  try {
    const { page, errors } = await openPhone(browser.context, serve.url);
    await page.click("#engine-connect");
    const state = await page.waitForFunction(() => {
      const text = document.getElementById("engine-state").textContent;
      return text.startsWith("● 起動中") || document.getElementById("engine-notice")?.textContent.includes("エラー") ? text : false;
    }, null, { timeout: 240000 });
    if (!(await state.jsonValue()).startsWith("● 起動中")) {
      t.skip("KataGo did not start: " + (await page.locator("#analysis-status").textContent()));
      return;
    }
    await page.click("#analyze-live");
    await page.waitForFunction(() => document.querySelectorAll(".analysis-overlay .analysis-mark").length > 0,
      null, { timeout: 60000 });
    const rows = await page.locator(".analysis-overlay .analysis-mark").count();
    assert.ok(rows > 0, "candidate marks on the board");
    await page.locator("#board").scrollIntoViewIfNeeded();
    await page.screenshot({ path: "tests/artifacts/phone-katago.png" });
    await page.click("#analyze-live");
    await page.click("#engine-disconnect");
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await serve.stop();
  }
});
