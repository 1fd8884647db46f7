// `zelvo analyze` of a folder of games against KataGo's analysis engine driven by a minimal client,
// on the same machine in one run (a real KataGo is needed: ZELVO_KATAGO_DIR, or ../shared/katago
// beside the checkout). Both are timed from the start of the process to the last answer, KataGo's
// start-up included:
//   1. KataGo alone: a few lines of Node start `katago analysis` with the threads `zelvo analyze`
//      gives it, send one query per game (every turn, N visits each) and wait for every turn;
//   2. `zelvo analyze --visits N` of the same games as SGF files.
// Says why and exits 0 when KataGo or zelvo is missing.
//   node scripts/bench-analysis-command.mjs [games=10] [moves=60] [visits=100]
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import readline from "node:readline";
import { ZELVO_BIN } from "../tests/support/desktop.mjs";
import { katagoFolder } from "../tests/support/katago.mjs";

const games = Number(process.argv[2] ?? 10);
const length = Number(process.argv[3] ?? 60);
const visits = Number(process.argv[4] ?? 100);
const KATAGO_DIR = katagoFolder();
if (!KATAGO_DIR) {
  console.log("zelvo analyze: skipped (no KataGo build found; set ZELVO_KATAGO_DIR)");
  process.exit(0);
}
if (!fs.existsSync(ZELVO_BIN)) {
  console.log(`zelvo analyze: skipped (${ZELVO_BIN} is not built)`);
  process.exit(0);
}

const cols = "abcdefghijklmnopqrs";
const gtpVertex = (p) => "ABCDEFGHJKLMNOPQRST"[cols.indexOf(p[0])] + (19 - cols.indexOf(p[1]));

/**
 * Game g: Black and White fill columns of their own (with an empty column between), starting from
 * a column and a row that differ by game, so no chain is ever captured and every game is its own.
 */
function game(g) {
  const black = [];
  const white = [];
  const shift = (Math.floor(g / 4) * 5) % 19;
  for (const [list, start] of [[black, g % 4], [white, (g % 4) + 2]]) {
    for (let c = start; c < 19; c += 4) for (let r = 0; r < 19; r++) list.push(cols[c] + cols[(r + shift) % 19]);
  }
  const sgf = [];
  const moves = [];
  for (let i = 0; i < length / 2; i++) {
    sgf.push(`;B[${black[i]}]`, `;W[${white[i]}]`);
    moves.push(["B", gtpVertex(black[i])], ["W", gtpVertex(white[i])]);
  }
  return { sgf: "(;GM[1]FF[4]SZ[19]KM[6.5]RU[Japanese]" + sgf.join("") + ")", moves };
}

function fallbackConfig(dir) {
  const source = fs.readFileSync(new URL("../engine-service/src/builtin_config.cpp", import.meta.url), "utf8");
  const file = path.join(dir, "default_gtp.cfg");
  fs.writeFileSync(file, source.slice(source.indexOf('R"CFG(') + 6, source.indexOf(')CFG"')));
  return file;
}

/** KataGo alone: seconds from its start to the last turn's answer. */
async function katagoAlone(list) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-bench-ac-"));
  const cores = os.availableParallelism?.() ?? os.cpus().length;
  const t0 = performance.now();
  const child = spawn(path.join(KATAGO_DIR, "katago"), ["analysis", "-model", path.join(KATAGO_DIR, "model.bin.gz"),
    "-config", fallbackConfig(dir), "-override-config",
    `numAnalysisThreads=${cores},numSearchThreads=1,nnMaxBatchSize=${cores}`, "-override-config",
    "reportAnalysisWinratesAs=BLACK,analysisPVLen=30,rootSymmetryPruning=false"], { cwd: dir, stdio: ["pipe", "pipe", "ignore"] });
  const total = list.reduce((n, g) => n + g.moves.length + 1, 0);
  let answered = 0;
  const done = new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).on("line", (line) => {
      const j = JSON.parse(line);
      if (j.error) reject(new Error("KataGo refused: " + line));
      if (typeof j.turnNumber === "number" && ++answered === total) resolve();
    });
    child.on("exit", () => reject(new Error("KataGo ended")));
  });
  list.forEach((g, i) => child.stdin.write(JSON.stringify({ id: `g${i}`, moves: g.moves, rules: "japanese", komi: 6.5,
    boardXSize: 19, boardYSize: 19, initialStones: [], initialPlayer: "B",
    analyzeTurns: g.moves.map((_, t) => t).concat(g.moves.length), includeOwnership: false, maxVisits: visits,
    overrideSettings: { analysisPVLen: 20 } }) + "\n"));
  await done;
  const seconds = (performance.now() - t0) / 1000;
  child.stdin.end();
  await new Promise((r) => child.on("exit", r));
  fs.rmSync(dir, { recursive: true, force: true });
  return { seconds, positions: total };
}

/** `zelvo analyze` of the games written as SGF files: seconds from its start to its exit. */
async function zelvoAnalyze(list) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-bench-ac-"));
  fs.mkdirSync(path.join(dir, "home"));
  fs.mkdirSync(path.join(dir, "games"));
  list.forEach((g, i) => fs.writeFileSync(path.join(dir, "games", `game${String(i).padStart(2, "0")}.sgf`), g.sgf));
  const t0 = performance.now();
  const child = spawn(ZELVO_BIN, ["analyze", "--visits", String(visits), "--exe", path.join(KATAGO_DIR, "katago"),
    "--model", path.join(KATAGO_DIR, "model.bin.gz"), "games"], {
    cwd: dir, stdio: ["ignore", "ignore", "pipe"],
    env: { ...process.env, HOME: path.join(dir, "home"), XDG_CONFIG_HOME: "", XDG_CACHE_HOME: "", XDG_RUNTIME_DIR: "" },
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const code = await new Promise((r) => child.on("exit", r));
  const seconds = (performance.now() - t0) / 1000;
  if (code !== 0) throw new Error(`zelvo analyze ended with ${code}: ${stderr}`);
  fs.rmSync(dir, { recursive: true, force: true });
  return seconds;
}

const list = Array.from({ length: games }, (_, g) => game(g));
const alone = await katagoAlone(list);
console.log(`KataGo alone (minimal client, one query a game): ${games} games, ${alone.positions} positions at ` +
  `${visits} visits in ${alone.seconds.toFixed(1)} s (${(alone.positions / alone.seconds).toFixed(2)} positions/s)`);
const zelvo = await zelvoAnalyze(list);
console.log(`zelvo analyze: ${zelvo.toFixed(1)} s = ${(zelvo / alone.seconds).toFixed(2)} × KataGo alone ` +
  `(target at most 1.1 ×; ${(alone.positions / zelvo).toFixed(2)} positions/s)`);
