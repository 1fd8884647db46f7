// Opt-in: `zelvo analyze` with a real KataGo (ZELVO_KATAGO_DIR, or ../shared/katago beside the
// checkout or its worktree folder) on a folder of records; one archive is reopened in the window
// and shows the same results. Skipped, with the reason, when no KataGo is found or it does not start.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ZELVO_BIN, startDesktop } from "../support/desktop.mjs";
import { katagoFolder } from "../support/katago.mjs";
import { pane, shippedChecked, until } from "./analysis-tools.mjs";
import { readArchive } from "../../web/analysis/archive.js";

const KATAGO_DIR = katagoFolder();

function analyze(dir, args) {
  return new Promise((resolve) => {
    const child = spawn(ZELVO_BIN, ["analyze", "--exe", path.join(KATAGO_DIR, "katago"),
      "--model", path.join(KATAGO_DIR, "model.bin.gz"), ...args], {
      cwd: dir,
      env: { ...process.env, HOME: path.join(dir, "home"), XDG_CONFIG_HOME: "", XDG_CACHE_HOME: "", XDG_RUNTIME_DIR: "" },
    });
    let stdout = "";
    let stderr = "";
    child.stdout.on("data", (d) => (stdout += d));
    child.stderr.on("data", (d) => (stderr += d));
    child.on("exit", (code) => resolve({ code, stdout, stderr }));
  });
}

test("zelvo analyze with KataGo: a folder analysed, an archive reopened in the window with the same results", { timeout: 1800000 }, async (t) => {
  if (!KATAGO_DIR) {
    t.skip("no KataGo build found (set ZELVO_KATAGO_DIR to a folder with katago and model.bin.gz)");
    return;
  }
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-analyze-katago-"));
  fs.mkdirSync(path.join(dir, "home"));
  fs.mkdirSync(path.join(dir, "games"));
  fs.writeFileSync(path.join(dir, "games/opening.sgf"), "(;GM[1]FF[4]SZ[19]KM[6.5];B[pd];W[dp];B[pp];W[dd];B[fq];W[cn])");
  fs.writeFileSync(path.join(dir, "games/chinese.sgf"), "(;GM[1]FF[4]SZ[9]KM[7]RU[Chinese]HA[2]AB[cc][gg];W[ee];B[ce])");
  const run = await analyze(dir, ["--visits", "20", "games"]);
  if (/analysis engine (cannot start|did not start)/.test(run.stderr)) {
    t.skip("KataGo did not start: " + run.stderr.trim());
    return;
  }
  assert.equal(run.code, 0, run.stderr);
  const file = path.join(dir, "games/opening.sgf.rove-analysis.json");
  const text = fs.readFileSync(file, "utf8");
  const archive = readArchive(text);
  assert.deepEqual(archive.results.map((r) => r.index), [0, 1, 2, 3, 4, 5, 6]);
  assert.ok(archive.results.every((r) => r.result.rootInfo.visits >= 20));
  assert.equal(archive.engine.version.startsWith("1."), true);
  const chinese = readArchive(fs.readFileSync(path.join(dir, "games/chinese.sgf.rove-analysis.json"), "utf8"));
  assert.equal(chinese.rules, "chinese");
  assert.equal(chinese.results.length, 3);

  const d = await startDesktop();
  try {
    await shippedChecked(d);
    await d.eval(`const input = document.getElementById("analysis-file");
      const transfer = new DataTransfer();
      transfer.items.add(new File([${JSON.stringify(text)}], "opening.sgf.rove-analysis.json"));
      input.files = transfer.files;
      input.dispatchEvent(new Event("change"));
      return true`);
    await until(d, "(p) => p.status.startsWith('保存済み解析を読み込みました。7局面')");
    const shown = await d.eval(`return JSON.stringify([...RoveAnalysisControl.view().results.values()]
      .map((r) => [r.index, r.turn, r.result]))`);
    assert.equal(shown, JSON.stringify(archive.results.map((r) => [r.index, r.turn, r.result])));
    assert.ok((await pane(d)).status.startsWith("保存済み解析を読み込みました。"));
  } finally {
    await d.stop();
  }
});
