// Whole-game analysis on KataGo's analysis engine, timed three ways on the same machine in one run
// (a real KataGo is needed: ZELVO_KATAGO_DIR, or ../shared/katago beside the checkout):
//   1. KataGo alone: a minimal client sends the 181 positions of a 180-move game as one query at
//      N visits each to `katago analysis` (the threads the window gives it) and waits for every
//      turn;
//   2. the window: "探索N回", button to "解析完了：";
//   3. the window's GTP road at the same visits (the analysis engine refused with an impossible
//      thread count, so the fallback runs) — skipped with "gtp" not given, as it takes minutes.
// Says why and exits 0 when KataGo or the window is missing.
//   node scripts/bench-analysis-engine.mjs [visits=100] [gtp]
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { ZELVO_BIN, startDesktop } from "../tests/support/desktop.mjs";
import { katagoFolder } from "../tests/support/katago.mjs";
import { click, loadRecord, pane, setEngine, shippedChecked, until } from "../tests/desktop/analysis-tools.mjs";

import { VISIT_CHOICES } from "../web/analysis/engine-run.js";

const visits = Number(process.argv[2] ?? 100);
if (!VISIT_CHOICES.includes(visits)) {
  console.log(`analysis engine: visits must be one of the window's choices (${VISIT_CHOICES.join(", ")})`);
  process.exit(2);
}
const withGtp = process.argv.includes("gtp");
const KATAGO_DIR = katagoFolder();
if (!KATAGO_DIR) {
  console.log("analysis engine: skipped (no KataGo build found; set ZELVO_KATAGO_DIR)");
  process.exit(0);
}

// 180 moves: Black on columns A, E, J, N, R and White on C, G, L, P, T, bottom to top; every chain
// keeps its liberties on the columns between, so nothing is captured.
const cols = "abcdefghijklmnopqrs";
const black = [];
const white = [];
for (const [list, start] of [[black, 0], [white, 2]]) {
  for (let c = start; c < 19; c += 4) for (let r = 0; r < 19; r++) list.push(cols[c] + cols[r]);
}
const sgfMoves = [];
for (let i = 0; i < 90; i++) sgfMoves.push(`;B[${black[i]}]`, `;W[${white[i]}]`);
const record = "(;GM[1]FF[4]SZ[19]KM[6.5]RU[Japanese]" + sgfMoves.join("") + ")";
const gtpVertex = (p) => "ABCDEFGHJKLMNOPQRST"[cols.indexOf(p[0])] + (19 - cols.indexOf(p[1]));
const moves = [];
for (let i = 0; i < 90; i++) moves.push(["B", gtpVertex(black[i])], ["W", gtpVertex(white[i])]);

/** The fallback configuration the window writes, copied out of its data folder or built here. */
function fallbackConfig(dir) {
  const source = fs.readFileSync(new URL("../engine-service/src/builtin_config.cpp", import.meta.url), "utf8");
  const text = source.slice(source.indexOf('R"CFG(') + 6, source.indexOf(')CFG"'));
  const file = path.join(dir, "default_gtp.cfg");
  fs.writeFileSync(file, text);
  return file;
}

/** KataGo alone: one query for every turn; seconds from the query to the last turn's answer. */
async function katagoAlone() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-bench-ae-"));
  const cores = os.availableParallelism?.() ?? os.cpus().length;
  const child = spawn(path.join(KATAGO_DIR, "katago"), ["analysis", "-model", path.join(KATAGO_DIR, "model.bin.gz"),
    "-config", fallbackConfig(dir), "-override-config",
    `numAnalysisThreads=${cores},numSearchThreads=1,nnMaxBatchSize=${cores}`, "-override-config",
    "reportAnalysisWinratesAs=BLACK,analysisPVLen=30,rootSymmetryPruning=false"], { cwd: dir, stdio: ["pipe", "pipe", "ignore"] });
  const lines = readline.createInterface({ input: child.stdout });
  const answered = new Set();
  let ready;
  let done;
  const readyP = new Promise((r) => (ready = r));
  const doneP = new Promise((r) => (done = r));
  lines.on("line", (line) => {
    const j = JSON.parse(line);
    if (j.id === "v") ready();
    if (j.error) {
      console.log("KataGo alone: refused: " + line);
      process.exit(1);
    }
    if (j.id === "g" && typeof j.turnNumber === "number") {
      answered.add(j.turnNumber);
      if (answered.size === moves.length + 1) done();
    }
  });
  child.stdin.write(JSON.stringify({ id: "v", action: "query_version" }) + "\n");
  await readyP;
  const t0 = performance.now();
  child.stdin.write(JSON.stringify({ id: "g", moves, rules: "japanese", komi: 6.5, boardXSize: 19, boardYSize: 19,
    initialStones: [], initialPlayer: "B", analyzeTurns: moves.map((_, i) => i).concat(moves.length),
    includeOwnership: false, maxVisits: visits, overrideSettings: { analysisPVLen: 20 } }) + "\n");
  await doneP;
  const seconds = (performance.now() - t0) / 1000;
  child.stdin.end();
  await new Promise((r) => child.on("exit", r));
  fs.rmSync(dir, { recursive: true, force: true });
  return seconds;
}

/** The window: seconds from the button to "解析完了：". */
async function inWindow(d, extraArgs) {
  await setEngine(d, { exe: path.join(KATAGO_DIR, "katago"), model: path.join(KATAGO_DIR, "model.bin.gz"),
    config: "", extraArgs, workdir: "", name: "KataGo" });
  await click(d, "engine-connect");
  await until(d, "(p) => p.state === '● 起動中' || p.state === '起動・接続エラー'", 180000);
  if ((await pane(d)).state !== "● 起動中") throw new Error("KataGo did not start: " + (await pane(d)).status);
  await d.eval(`RoveDialogs.confirm = async () => true;
    const field = document.getElementById("analysis-seconds"); field.value = "v${visits}";
    field.dispatchEvent(new Event("change", { bubbles: true })); return field.value`);
  const t0 = Date.now();
  await click(d, "analyze-all");
  await until(d, "(p) => p.status.startsWith('解析完了：') || p.status.startsWith('解析エラー')", 3600000);
  const seconds = (Date.now() - t0) / 1000;
  const status = (await pane(d)).status;
  if (!status.startsWith("解析完了：")) throw new Error(status);
  return seconds;
}

const alone = await katagoAlone();
const positions = moves.length + 1;
console.log(`KataGo alone (minimal client, one query): ${positions} positions at ${visits} visits in ${alone.toFixed(1)} s` +
  ` (${(positions / alone).toFixed(1)} positions/s)`);
if (!fs.existsSync(ZELVO_BIN)) {
  console.log(`window: skipped (${ZELVO_BIN} is not built)`);
  process.exit(0);
}
const d = await startDesktop();
try {
  await shippedChecked(d);
  await loadRecord(d, record, 0);
  const window = await inWindow(d, "");
  console.log(`window, analysis engine: ${window.toFixed(1)} s = ${(window / alone).toFixed(2)} × KataGo alone` +
    ` (target at most 1.15 ×; ${(positions / window).toFixed(1)} positions/s)`);
  if (withGtp) {
    // numAnalysisThreads=0 is refused by the analysis engine only: the GTP road runs.
    const gtp = await inWindow(d, "-override-config numAnalysisThreads=0");
    console.log(`window, GTP road at the same visits: ${gtp.toFixed(1)} s = ${(gtp / window).toFixed(2)} × the analysis engine` +
      " (target at least 2 ×)");
  }
} finally {
  await d.stop();
}
