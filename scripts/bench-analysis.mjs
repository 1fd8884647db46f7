#!/usr/bin/env node
// Analysis core benchmark: reading KataGo analysis lines, plans and position keys of a long game,
// re-keying results after an edit, validating an archive, reading archives up to the file limit,
// and the bridge's cost per report.
// Run: node scripts/bench-analysis.mjs
import { RoveGTP } from "../web/analysis/gtp.js";
import { RoveAnalysis } from "../web/analysis/records.js";
import { GoRules } from "../web/core/rules.js";
import { readArchive } from "../web/analysis/archive.js";

/** Median processor time in ms of `fn` over `runs` runs after `warm` warm-up runs. */
function time(fn, { runs = 15, warm = 10 } = {}) {
  // Processor time of this process, so that other work on the machine does not count.
  for (let i = 0; i < warm; i++) fn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = process.cpuUsage();
    fn();
    const used = process.cpuUsage(t0);
    times.push((used.user + used.system) / 1000);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

const verdict = (ok) => (ok ? "ok" : "SLOW");
const LETTERS = "ABCDEFGHJKLMNOPQRST";
let seed = 7;
const rnd = (n) => {
  seed = (seed * 1103515245 + 12345) & 0x7fffffff;
  return seed % n;
};
const vertex = () => LETTERS[rnd(19)] + (1 + rnd(19));

/** A 19×19 line as KataGo prints it: 10 candidates with 30-move PVs and the root summary. */
function kataLine() {
  const parts = [];
  for (let k = 0; k < 10; k++) {
    const pv = Array.from({ length: 30 }, vertex).join(" ");
    parts.push(`info move ${vertex()} visits ${1000 - k * 90} edgeVisits ${1000 - k * 90} utility -0.0342156 ` +
      `winrate 0.48${k}213 scoreMean -0.42${k} scoreStdev 21.3418 scoreLead -0.4${k}12 scoreSelfplay -0.51${k} ` +
      `prior 0.0${k}5124 lcb 0.47${k}1 utilityLcb -0.0712 weight ${1000 - k * 90}.31 order ${k} pv ${pv}`);
  }
  parts.push("rootInfo visits 5123 utility -0.0312 winrate 0.481234 scoreMean -0.4123 scoreStdev 21.2 scoreLead -0.4012 " +
    "scoreSelfplay -0.5 weight 5120.2 rawStWrError -1 rawStScoreError -1 rawVarTimeLeft -1");
  return parts.join(" ");
}

/** A legal 300-move 19×19 game as SGF. */
function game(moves) {
  let pos = GoRules.position(19);
  let sgf = "(;GM[1]FF[4]SZ[19]KM[6.5]";
  let played = 0;
  while (played < moves) {
    const p = rnd(361);
    try {
      const next = GoRules.play(pos, p);
      sgf += `;${pos.turn === 1 ? "B" : "W"}[${GoRules.encode(p, 19)}]C[move ${played + 1}]`;
      pos = next;
      played++;
    } catch {
      // occupied, suicide or ko: try another point
    }
  }
  return sgf + ")";
}

console.log("parseInfo");
const lines = Array.from({ length: 200 }, kataLine);
let parsed = 0;
const perBatch = time(() => {
  for (let pass = 0; pass < 5; pass++) {
    for (const line of lines) parsed += RoveGTP.parseInfo(line, 30).moveInfos.length;
  }
});
const rate = Math.round(((lines.length * 5) / perBatch) * 1000);
console.log(`  ${rate} lines/s (19×19, 10 candidates, 30-move PVs; ${lines[0].length} bytes a line)  target ≥ 20000: ${verdict(rate >= 20000)}`);
// The machine's state for comparison: only splitting the same lines at spaces.
let tokens = 0;
const splitBatch = time(() => {
  for (const line of lines) tokens += line.split(" ").length;
});
console.log(`  (splitting the same lines at spaces alone: ${Math.round((lines.length / splitBatch) * 1000)} lines/s)`);

const sgf = game(300);
const path = Array(300).fill(0);
const snapshot = { sgf, size: 19, komi: 6.5, index: 300, path, geometry: null };
console.log("records of a 300-move game");
const planMs = time(() => RoveAnalysis.plan(snapshot, "japanese", { seconds: 1 }, true));
console.log(`  plan of the whole line   ${planMs.toFixed(2)} ms  target < 20: ${verdict(planMs < 20)}`);
const keysMs = time(() => RoveAnalysis.positionKeys(snapshot));
console.log(`  positionKeys             ${keysMs.toFixed(2)} ms  target < 20: ${verdict(keysMs < 20)}`);

const engineResult = (i) => RoveGTP.parseInfo(lines[i % lines.length], 20);
const items = new Map();
for (let i = 0; i <= 300; i++) {
  const r = engineResult(i);
  items.set(i, { index: i, move: i, turn: i % 2 ? "W" : "B", reset: false, queryId: "q" + i, seconds: 1,
    time: "2026-01-01T00:00:00.000Z", result: RoveAnalysis.normalizedResult({ ...r, isDuringSearch: false }, 19) });
}
// The edit: a comment changed at move 100 and the last move deleted.
const edited = { ...snapshot, sgf: sgf.replace("C[move 100]", "C[a better comment]").replace(/;[BW]\[[a-s]{2}\]C\[move 300\]/, ""),
  path: path.slice(1), index: 299 };
let kept = 0;
const rebaseMs = time(() => { kept = RoveAnalysis.rebaseResults(snapshot, edited, items).size; });
console.log(`  rebaseResults of 301     ${rebaseMs.toFixed(2)} ms (${kept} kept)  target < 5: ${verdict(rebaseMs < 5)}`);

// Archives whose results fit their positions: candidates on empty points, variations of empty points.
const emptyPoints = (board) => [...board.keys()].filter((p) => board[p] === GoRules.EMPTY);
const vertexOf = (p) => RoveAnalysis.gtp(p, 19);
/** `count` candidates on empty points of `board`, each with a variation of `pvLength` empty points. */
function candidates(board, count, pvLength, start = 0) {
  const empty = emptyPoints(board);
  return Array.from({ length: count }, (_, i) => {
    const first = (start + i) % empty.length;
    const pv = Array.from({ length: Math.min(pvLength, empty.length) }, (_, k) => vertexOf(empty[(first + k) % empty.length]));
    return { move: pv[0], winrate: 0.4812, scoreLead: -0.41, visits: 1000 - (i % 1000), order: i, pv };
  });
}
const archiveOf = (snap, results) => ({
  format: "rove-katago-analysis", version: 1, perspective: "BLACK", snapshot: snap, rules: "japanese", region: null,
  engine: null, created: "2026-01-01T00:00:00.000Z", analysisRun: { scope: "all", seconds: 1, infinite: false, pvLength: 30, started: "" },
  timing: { mode: "seconds", seconds: 1, pvLength: 30 }, results, saved: "2026-01-01T00:00:00.000Z",
});
const resultOf = (index, moveInfos) => ({ index, move: index, turn: "B", reset: false, queryId: "q", seconds: 1, time: "",
  result: { rootInfo: { winrate: 0.48, scoreLead: -0.4, visits: 5123 }, moveInfos, isDuringSearch: false } });
/** The board of every position of a line written as game() writes it (a pass: "B[]" or "W[]"). */
function boardsOf(sgf) {
  let pos = GoRules.position(19);
  const boards = [pos.board];
  for (const node of sgf.slice(1, -1).split(";").slice(2)) {
    pos = GoRules.apply(pos, { [node[0]]: [node[2] === "]" ? "" : node.slice(2, 4)] }, false);
    boards.push(pos.board);
  }
  return boards;
}
const gameBoards = boardsOf(sgf);
const archiveText = JSON.stringify({
  format: "rove-katago-analysis", version: 1, perspective: "BLACK", snapshot, rules: "japanese", region: null, engine: null,
  created: "2026-01-01T00:00:00.000Z", analysisRun: { scope: "all", seconds: 1, infinite: false, pvLength: 20, started: "" },
  timing: { mode: "seconds", seconds: 1, pvLength: 20 },
  results: [...items.values()].map((item) => ({ ...item, result: { ...item.result, moveInfos: candidates(gameBoards[item.index], 10, 20, item.index) } })),
  saved: "2026-01-01T00:00:00.000Z",
}, null, 2);
const archives = Array.from({ length: 25 }, () => JSON.parse(archiveText));
let used = 0;
const archiveMs = time(() => RoveAnalysis.validateArchive(archives[used++]));
console.log(`  validateArchive of 301   ${archiveMs.toFixed(2)} ms (${(archiveText.length / 1e6).toFixed(1)} MB)  target < 50: ${verdict(archiveMs < 50)}`);

// Opening an archive: its text read and checked (in the page's Worker), from the file's text on.
console.log("archives");
const limit = 32 * 1024 * 1024;
// One result of 100,000 candidates (the page keeps 362 of them), written as the page writes archives.
const wide = JSON.stringify(archiveOf({ ...snapshot, index: 0 }, [resultOf(0, candidates(new Uint8Array(361), 100000, 6))]), null, 2);
// The most the page builds within the limit: a 2000-position line, every position with candidates
// and 30-move variations, without indentation.
// The 300-move game, then passes up to 2000 positions.
const long = sgf.slice(0, -1) + Array.from({ length: 1699 }, (_, i) => (i % 2 ? ";W[]" : ";B[]")).join("") + ")";
const longSnapshot = { sgf: long, size: 19, komi: 6.5, index: 0, path: Array(1999).fill(0), geometry: null };
const boards = boardsOf(long);
const perResult = 62;
const full = JSON.stringify(archiveOf(longSnapshot, boards.slice(0, 2000).map((b, i) => resultOf(i, candidates(b, perResult, 30, i)))));
for (const [what, text] of [
  [`one result of 100,000 candidates, ${(wide.length / 1048576).toFixed(1)} MiB`, wide],
  [`2000 results × ${perResult} candidates, 30-move variations, ${(full.length / 1048576).toFixed(1)} MiB`, full],
]) {
  if (text.length > limit) throw new Error("the archive is over the limit: " + what);
  const ms = time(() => readArchive(text), { runs: 3, warm: 1 });
  console.log(`  read and checked: ${what}  ${ms.toFixed(0)} ms  target < 1000: ${verdict(ms < 1000)}`);
}

// The bridge between the engine service and its caller: one poll reply with N reports of a running
// analysis, handed to the bridge at once; what it adds per report.
console.log("bridge");
const N = 2000;
let queued = [];
const sent = [];
const raw = async (action, payload) => {
  if (action === "send") {
    sent.push(...payload.commands);
    return { accepted: true };
  }
  if (action === "poll") {
    const events = queued;
    queued = [];
    return { running: true, events, logs: [], meta: null };
  }
  return { running: true, meta: { kind: "katago" } };
};
const settle = async () => {
  for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r));
};
const bridge = RoveGTP.Bridge(raw);
const query = { id: "b", ...RoveAnalysis.plan(snapshot, "japanese", { infinite: true }, false)[0].request };
await bridge.call("send", query);
await settle();
for (const line of sent) queued.push({ type: "gtp", line: `=${line.split(" ")[0]} ` }, { type: "gtp", line: "" });
await bridge.call("poll", {});
await settle();
const stream = sent.find((l) => l.includes("kata-analyze")).split(" ")[0];
queued.push({ type: "gtp", line: `=${stream}` });
await bridge.call("poll", {});
const reportLines = lines.map((l) => ({ type: "gtp", line: l }));
const samples = [];
for (let round = 0; round < 7; round++) {
  for (let i = 0; i < N; i++) queued.push(reportLines[i % reportLines.length]);
  const t0 = process.cpuUsage();
  const reply = await bridge.call("poll", {});
  const used = process.cpuUsage(t0);
  if (reply.events.length !== N) throw new Error("the bridge made " + reply.events.length + " events of " + N + " reports");
  samples.push((used.user + used.system) / 1000 / N);
}
samples.sort((a, b) => a - b);
const perReport = samples[samples.length >> 1];
console.log(`  ${perReport.toFixed(3)} ms per report (19×19 lines read into result events)  target < 1: ${verdict(perReport < 1)}`);
bridge.reset();
