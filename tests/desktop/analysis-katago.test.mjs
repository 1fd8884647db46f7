// Opt-in: the analysis pane in the real window with a real KataGo (ZELVO_KATAGO_DIR, or
// ../shared/katago beside the checkout or its worktree folder). Skipped, with the reason, when none
// is found or it does not start.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startDesktop } from "../support/desktop.mjs";
import { katagoFolder } from "../support/katago.mjs";
import { dialog, waitForDialog } from "./host-tools.mjs";
import { click, engineFiles, loadRecord, pane, setEngine, shippedChecked, space, until } from "./analysis-tools.mjs";

const KATAGO_DIR = katagoFolder();

// 60 moves on the points of even row and column: no stone ever touches another, so every move is
// legal and nothing is captured.
function sixtyMoves() {
  const letters = "acegikmoqs";
  const points = [];
  for (let i = 0; i < 100; i++) points.push(letters[(i * 7) % 10] + letters[(i * 3 + Math.floor(i / 10)) % 10]);
  const unique = [...new Set(points)].slice(0, 60);
  assert.equal(unique.length, 60);
  return "(;GM[1]FF[4]SZ[19]KM[6.5]" + unique.map((p, i) => `;${i % 2 ? "W" : "B"}[${p}]`).join("") + ")";
}

test("KataGo in the window: live results on Space, a 60-move whole-game run, and its archive reopened", async (t) => {
  if (!KATAGO_DIR) {
    t.skip("no KataGo build found (set ZELVO_KATAGO_DIR to a folder with katago and model.bin.gz)");
    return;
  }
  const { dir } = engineFiles();
  const d = await startDesktop();
  try {
    await shippedChecked(d);
    await setEngine(d, { exe: path.join(KATAGO_DIR, "katago"), model: path.join(KATAGO_DIR, "model.bin.gz"),
      config: "", extraArgs: "", workdir: "", name: "KataGo" });
    await loadRecord(d, "(;GM[1]FF[4]SZ[19]KM[6.5];B[pd];W[dp];B[pp];W[dd])", 4);
    await click(d, "engine-connect");
    await until(d, "(p) => p.state === '● 起動中' || p.state === '起動・接続エラー'", 180000);
    const started = await pane(d);
    if (started.state !== "● 起動中") {
      t.skip("KataGo did not start: " + started.status);
      return;
    }
    // From the ready engine to the first stored result of the shown position.
    const elapsed = await d.eval(`const t0 = performance.now();
      await new Promise((resolve) => {
        const seen = () => { if (RoveAnalysisControl.view().results.has(4)) { window.removeEventListener("rove-analysis-update", seen); resolve(); } };
        window.addEventListener("rove-analysis-update", seen);
        document.activeElement?.blur?.();
        document.body.dispatchEvent(new KeyboardEvent("keydown", { key: " ", code: "Space", bubbles: true, cancelable: true }));
      });
      return performance.now() - t0`);
    // The time is reported (the 2 s goal is a benchmark figure, which a busy machine cannot hold);
    // the test only guards against a result that never comes.
    t.diagnostic(`first result ${Math.round(elapsed)} ms after Space on a ready engine`);
    assert.ok(elapsed < 30000, `first result after ${elapsed} ms`);
    const live = await d.eval(`const item = RoveAnalysisControl.view().results.get(4);
      return { turn: item.turn, candidates: item.result.moveInfos.length, visits: item.result.rootInfo.visits }`);
    assert.equal(live.turn, "B");
    assert.ok(live.candidates > 0);
    await space(d);
    await until(d, "(p) => !p.analyzing");

    // The whole line at 0.1 s per position (confirming the replacement of the unsaved results).
    await d.eval(`RoveDialogs.confirm = async () => true; return true`);
    await loadRecord(d, sixtyMoves(), 0);
    const began = Date.now();
    await click(d, "analyze-all");
    await until(d, "(p) => p.status.startsWith('解析完了：') || p.status.startsWith('解析エラー')", 600000);
    const done = await pane(d);
    t.diagnostic(`61 positions in ${((Date.now() - began) / 1000).toFixed(1)} s: ${done.status}`);
    assert.match(done.status, /^解析完了：61 ／ /);
    assert.equal(done.indexes.length, 61);
    assert.deepEqual(done.progress, { state: "done", done: 61, total: 61 });
    // One query to KataGo's analysis engine did it (the log gives the visits reached).
    const log = await d.eval(`return document.getElementById("engine-log").textContent`);
    assert.match(log, /解析エンジン：61局面、探索数の中央値 \d+/);
    t.diagnostic(log.match(/解析エンジン：61局面、探索数の中央値 \d+/)[0]);
    // The graph has a dot per position, and the ranking lists moves of both colours.
    const drawn = await d.eval(`return {
      dots: document.querySelectorAll(".analysis-graph .graph-dot").length,
      ranked: [...document.querySelectorAll(".ad-ranking-side")].map((side) => side.querySelectorAll("tbody tr").length) }`);
    assert.equal(drawn.dots, 61);
    assert.equal(drawn.ranked.length, 2);
    assert.ok(drawn.ranked.every((n) => n > 0), `ranked moves per colour: ${drawn.ranked}`);
    await d.screenshot("analysis-katago-graph");

    const file = path.join(dir, "katago.json");
    await click(d, "analysis-save");
    await waitForDialog(d, "save");
    await dialog(d, { action: "accept", path: file });
    await until(d, "(p) => p.status === '解析を保存しました。'");
    const results = `return JSON.stringify([...RoveAnalysisControl.view().results.values()].map((r) => [r.index, r.turn, r.result]))`;
    const before = await d.eval(results);
    await loadRecord(d, "(;GM[1]FF[4]SZ[9])", 0);
    await d.eval(`const input = document.getElementById("analysis-file");
      const transfer = new DataTransfer();
      transfer.items.add(new File([${JSON.stringify(fs.readFileSync(file, "utf8"))}], "katago.json"));
      input.files = transfer.files;
      input.dispatchEvent(new Event("change"));
      return true`);
    await until(d, "(p) => p.status.startsWith('保存済み解析を読み込みました。61局面')");
    assert.equal(await d.eval(results), before);
    assert.equal(await d.eval("return RoveAnalysisControl.view().matches"), true);
    await d.screenshot("analysis-katago");
  } finally {
    await d.stop();
  }
});
