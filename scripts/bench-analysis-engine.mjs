// Whole-game analysis on KataGo's analysis engine, timed three ways on the same machine in one run
// (a real KataGo is needed: ZELVO_KATAGO_DIR, or ../shared/katago beside the checkout; it runs from
// a copy in a temporary folder, where it writes its logs):
//   1. KataGo alone: a minimal client sends the 181 positions of a 180-move game as one query at
//      N visits each to `katago analysis` (the threads the window gives it) and waits for every
//      turn;
//   2. the window: "探索N回", button to "解析完了：";
//   3. the window's GTP road at the same visits (the analysis engine refused with an impossible
//      thread count, so the fallback runs) — skipped with "gtp" not given, as it takes minutes.
// The runs alternate for the given number of rounds, so that each ratio comes from runs that met the
// same load; each line gives the load average (1 minute) before and after its run.
// Says why and exits 0 when KataGo or the window is missing.
//   node scripts/bench-analysis-engine.mjs [visits=100] [rounds=1] [gtp]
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
const rounds = Math.max(1, Number(process.argv[3]) || 1);
const withGtp = process.argv.includes("gtp");
const SHARED_DIR = katagoFolder();
if (!SHARED_DIR) {
  console.log("analysis engine: skipped (no KataGo build found; set ZELVO_KATAGO_DIR)");
  process.exit(0);
}
const KATAGO_DIR = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-bench-katago-"));
for (const name of ["katago", "model.bin.gz"]) fs.copyFileSync(path.join(SHARED_DIR, name), path.join(KATAGO_DIR, name));
fs.chmodSync(path.join(KATAGO_DIR, "katago"), 0o755);
process.on("exit", () => fs.rmSync(KATAGO_DIR, { recursive: true, force: true }));
const load = () => os.loadavg()[0].toFixed(1);

/**
 * Processor seconds (user + system) used so far by the processes whose command line passes `match`,
 * and by their descendants: on a loaded machine the wall-clock times of two runs met different
 * loads, their processor times did not.
 */
function cpuSeconds(match) {
  const procs = new Map();
  for (const pid of fs.readdirSync("/proc").filter((n) => /^\d+$/.test(n))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").replaceAll("\0", " ");
      procs.set(Number(pid), { ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]), cmd });
    } catch { /* ended meanwhile */ }
  }
  const chosen = new Set([...procs].filter(([, p]) => match(p.cmd)).map(([pid]) => pid));
  for (let grew = true; grew;) {
    grew = false;
    for (const [pid, p] of procs) {
      if (!chosen.has(pid) && chosen.has(p.ppid)) {
        chosen.add(pid);
        grew = true;
      }
    }
  }
  let ticks = 0;
  for (const pid of chosen) ticks += procs.get(pid).ticks;
  return ticks / 100;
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
  const cpu = cpuSeconds((cmd) => cmd.startsWith(path.join(KATAGO_DIR, "katago") + " analysis") && cmd.includes(dir));
  child.stdin.end();
  await new Promise((r) => child.on("exit", r));
  fs.rmSync(dir, { recursive: true, force: true });
  return { seconds, cpu };
}

/** Registers KataGo with `extraArgs` and starts it (after stopping the one running). */
async function register(d, extraArgs) {
  if ((await pane(d)).state.startsWith("● 起動中")) {
    await click(d, "engine-disconnect");
    await until(d, "(p) => !p.state.startsWith('● 起動中')", 60000);
  }
  await setEngine(d, { exe: path.join(KATAGO_DIR, "katago"), model: path.join(KATAGO_DIR, "model.bin.gz"),
    config: "", extraArgs, workdir: "", name: "KataGo" });
  await click(d, "engine-connect");
  await until(d, "(p) => p.state === '● 起動中' || p.state === '起動・接続エラー'", 180000);
  if ((await pane(d)).state !== "● 起動中") throw new Error("KataGo did not start: " + (await pane(d)).status);
}

/**
 * The window: seconds from the button to "解析完了：", and the median visits the run's log gives.
 * `road` "analysis" waits for the analysis engine to be running first (it starts at the first run),
 * so that the time is the analysis as it is for every run after the first.
 */
async function inWindow(d, road) {
  await d.eval(`RoveDialogs.confirm = async () => true;
    const field = document.getElementById("analysis-seconds"); field.value = "v${visits}";
    field.dispatchEvent(new Event("change", { bubbles: true })); return field.value`);
  const windowCpu = () => cpuSeconds((cmd) => cmd.startsWith(ZELVO_BIN + " --test-hook"));
  const cpu0 = windowCpu();
  const t0 = Date.now();
  await click(d, "analyze-all");
  await until(d, "(p) => p.status.startsWith('解析完了：') || p.status.startsWith('解析エラー')", 3600000);
  const seconds = (Date.now() - t0) / 1000;
  const cpu = windowCpu() - cpu0;
  const status = (await pane(d)).status;
  if (!status.startsWith("解析完了：")) throw new Error(status);
  const log = await d.eval(`return document.getElementById("engine-log").textContent`);
  const median = road === "analysis" ? log.match(/探索数の中央値 (\d+)/g)?.at(-1)?.match(/\d+/)[0] : null;
  if (road === "gtp" && !log.includes("GTPで解析します")) throw new Error("the GTP road did not run");
  return { seconds, median, cpu };
}

/** Starts the analysis engine with a one-position run, outside the timed runs. */
async function warmUp(d) {
  await loadRecord(d, "(;GM[1]FF[4]SZ[19]KM[6.5])", 0);
  await inWindow(d, "analysis");
  await loadRecord(d, record, 0);
}

const positions = moves.length + 1;
const rate = (seconds) => `${(positions / seconds).toFixed(1)} positions/s`;
console.log(`${positions} positions at ${visits} visits, ${rounds} round(s), ${os.cpus().length} cores ` +
  `(${os.cpus()[0]?.model ?? "?"}), load average ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
if (!fs.existsSync(ZELVO_BIN)) {
  const alone = (await katagoAlone()).seconds;
  console.log(`KataGo alone: ${alone.toFixed(1)} s (${rate(alone)}); window: skipped (${ZELVO_BIN} is not built)`);
  process.exit(0);
}
const d = await startDesktop();
const ratios = { window: [], gtp: [] };
try {
  await shippedChecked(d);
  await register(d, "");
  await warmUp(d);
  for (let round = 1; round <= rounds; round++) {
    let before = load();
    const { seconds: alone, cpu: aloneCpu } = await katagoAlone();
    console.log(`round ${round}: KataGo alone (minimal client, one query): ${alone.toFixed(1)} s (${rate(alone)}; ` +
      `processor ${aloneCpu.toFixed(1)} s; load ${before} → ${load()})`);
    before = load();
    const window = await inWindow(d, "analysis");
    ratios.window.push(window.seconds / alone);
    console.log(`round ${round}: window, analysis engine: ${window.seconds.toFixed(1)} s = ` +
      `${(window.seconds / alone).toFixed(2)} × KataGo alone (${rate(window.seconds)}; median visits ${window.median}; ` +
      `processor ${window.cpu.toFixed(1)} s = ${(window.cpu / aloneCpu).toFixed(2)} × KataGo alone's, window and its ` +
      `engines together; load ${before} → ${load()})`);
    if (withGtp) {
      // numAnalysisThreads=0 is refused by the analysis engine only: the GTP road runs.
      await register(d, "-override-config numAnalysisThreads=0");
      before = load();
      const gtp = await inWindow(d, "gtp");
      ratios.gtp.push(gtp.seconds / window.seconds);
      console.log(`round ${round}: window, GTP road at the same visits: ${gtp.seconds.toFixed(1)} s = ` +
        `${(gtp.seconds / window.seconds).toFixed(2)} × the analysis engine (${rate(gtp.seconds)}; load ${before} → ${load()})`);
      if (round < rounds) {
        await register(d, "");
        await warmUp(d);
      }
    }
  }
} finally {
  await d.stop();
}
const median = (list) => list.slice().sort((a, b) => a - b)[Math.floor(list.length / 2)];
console.log(`window / KataGo alone: ${median(ratios.window).toFixed(2)} (median of ${rounds}; target at most 1.15)`);
if (withGtp) console.log(`GTP road / window: ${median(ratios.gtp).toFixed(2)} (median of ${rounds}; target at least 2)`);
