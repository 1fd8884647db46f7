// Opt-in: matches in the real window against a real KataGo (skipped, with the reason, when it
// cannot start): KataGo against KataGo on 9×9 to the end, and one exchange with a human under a
// time limit.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import path from "node:path";
import { startDesktop } from "../support/desktop.mjs";
import { katagoFolder } from "../support/katago.mjs";
import { GoSgf } from "../../web/core/sgf.js";
import { waitFor } from "./host-tools.mjs";
import { MATCH, clickElement, clickPoint, form, loadRecord, offer, settle, waitPhase } from "./match-tools.mjs";

const EMPTY_9 = "(;GM[1]FF[4]SZ[9]KM[6.5])";

function findKataGo() {
  const folder = katagoFolder();
  if (!folder) return { reason: "no KataGo found (set ZELVO_KATAGO_DIR to a folder with katago and model.bin.gz)" };
  const run = spawnSync(path.join(folder, "katago"), ["version"], { timeout: 20000, encoding: "utf8" });
  if (run.status !== 0) return { reason: `KataGo did not start: ${(run.stderr || run.error?.message || "").trim().slice(0, 200)}` };
  return {
    registration: {
      name: "KataGo小", kind: "katago", exe: path.join(folder, "katago"), model: path.join(folder, "model.bin.gz"),
      config: "", workdir: "", extraArgs: [],
    },
  };
}

const found = findKataGo();

test("KataGo against KataGo on 9×9 with a few visits plays to the end", async (t) => {
  if (!found.registration) return t.skip(found.reason);
  const d = await startDesktop();
  try {
    await loadRecord(d, EMPTY_9);
    await offer(d, found.registration, [found.registration]);
    await form(d, [["match-black-player", "current"], ["match-black-time", "0.1"], ["match-white-time", "0.1"],
      ["match-black-visits", "custom"], ["match-black-custom-visits", "8"],
      ["match-white-visits", "custom"], ["match-white-custom-visits", "8"],
      ["match-threshold", "5"], ["match-turns", "3"]]);
    const started = Date.now();
    await clickElement(d, "#match-start");
    await waitPhase(d, "playing", 60000, "Vennor.peekAnalysisSnapshot().index >= 10");
    await settle(d);
    d.screenshot("match-katago-playing");
    const done = await waitPhase(d, "finished", 180000);
    const seconds = (Date.now() - started) / 1000;
    console.log(`KataGo against KataGo, 9×9, 8 visits: ${done.moves} moves in ${seconds.toFixed(1)} s`);
    await settle(d);
    d.screenshot("match-katago-finished");
    const { root } = GoSgf.parse(done.record);
    if (done.status.startsWith("２回連続のパス")) {
      assert.equal(root.props.RE, undefined);
      assert.equal(done.score, true);
    } else {
      assert.match(done.status, /^KataGo小が投了しました（自身の勝率5％以下が3回連続）。$/);
      assert.match(root.props.RE[0], /^[BW]\+R$/);
    }
    assert.equal(done.error, false, done.status);
    assert.ok(done.moves >= 10);
  } finally {
    await d.stop();
  }
});

test("a human move against KataGo is answered with a legal move within the engine's time limit", async (t) => {
  if (!found.registration) return t.skip(found.reason);
  const d = await startDesktop();
  try {
    await loadRecord(d, EMPTY_9);
    await offer(d, found.registration, [found.registration]);
    await form(d, [["match-white-time", "0.5"], ["match-white-visits", "custom"], ["match-white-custom-visits", "1000000"]]);
    await clickElement(d, "#match-start");
    await waitPhase(d, "playing", 60000, `document.getElementById("match-status").textContent.includes("あなたの手番")`);
    await clickPoint(d, 4, 4);
    await waitFor(d, `return document.getElementById("match-status").textContent.includes("思考中")`, 20000);
    const thinking = Date.now();
    const state = await waitPhase(d, "playing", 30000, "Vennor.peekAnalysisSnapshot().index === 2");
    const ms = Date.now() - thinking;
    console.log(`KataGo's answer with a 0.5 s limit: ${ms} ms from its thinking status to the move`);
    // It thinks for its time (a move after a few visits would come at once) and stops on time
    // (without the time limit a million visits would take minutes); the rest is the position set-up
    // and waiting for a core on a busy machine.
    assert.ok(ms >= 400 && ms < 15000, `${ms} ms`);
    const { root } = GoSgf.parse(state.sgf);
    const white = root.children[0].children[0].props.W[0];
    assert.match(white, /^[a-i]{2}$/);
    assert.notEqual(white, "ee");
    assert.match(state.evaluation, /（白AIの着手前評価）$/);
    assert.equal((await d.eval(MATCH)).error, false);
  } finally {
    await d.stop();
  }
});
