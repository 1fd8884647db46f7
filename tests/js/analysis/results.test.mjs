import { test } from "node:test";
import assert from "node:assert/strict";
import { RoveAnalysis } from "../../../web/analysis/records.js";

const A = RoveAnalysis;
const throwsMessage = (fn, message) => assert.throws(fn, (e) => e instanceof Error && e.message === message);
const GAME = "(;GM[1]SZ[9]KM[6.5];B[cc];W[gg];B[cg];W[gc])";
const snapshot = (over = {}) => ({ sgf: GAME, size: 9, komi: 6.5, index: 4, path: [0, 0, 0, 0], geometry: null, ...over });
const engineResult = (over = {}) => ({
  id: "q1",
  rootInfo: { winrate: 0.55, scoreLead: 1.5, visits: 200, utility: 0.1 },
  moveInfos: [
    { move: "D4", winrate: 0.5, scoreLead: 1, visits: 50, order: 1, pv: ["D4", "E5"], lcb: 1.2 },
    { move: "E5", winrate: 0.6, scoreLead: 2, visits: 150, order: 0, pv: ["E5"] },
  ],
  isDuringSearch: true,
  ...over,
});

test("normalizedResult keeps the stored members, sorted by order, pv cut to 30", () => {
  const pv40 = Array.from({ length: 40 }, (_, i) => (i % 2 ? "D4" : "pass"));
  const r = A.normalizedResult(engineResult({
    moveInfos: [{ move: "C3", winrate: 0.4, scoreLead: -1, visits: 0, pv: pv40 }, ...engineResult().moveInfos],
  }), 9);
  assert.deepEqual(r.rootInfo, { winrate: 0.55, scoreLead: 1.5, visits: 200 });
  assert.deepEqual(r.moveInfos.map((m) => [m.move, m.order]), [["E5", 0], ["D4", 1], ["C3", 999]]);
  assert.deepEqual(Object.keys(r.moveInfos[1]), ["move", "winrate", "scoreLead", "visits", "order", "pv"]);
  assert.equal(r.moveInfos[2].pv.length, 30);
  assert.equal(r.isDuringSearch, true);
  assert.equal(A.normalizedResult(engineResult({ isDuringSearch: "yes" }), 9).isDuringSearch, false);
  // At most size × size + 1 candidates.
  const many = Array.from({ length: 30 }, (_, i) => ({ move: "pass", winrate: 0.5, scoreLead: 0, visits: 1, order: i }));
  assert.equal(A.normalizedResult(engineResult({ moveInfos: many }), 4).moveInfos.length, 17);
});

test("normalizedResult refuses bad numbers and vertices", () => {
  const root = (over) => engineResult({ rootInfo: { winrate: 0.5, scoreLead: 0, visits: 1, ...over } });
  const move = (over) => engineResult({ moveInfos: [{ move: "D4", winrate: 0.5, scoreLead: 0, visits: 1, ...over }] });
  const cases = [
    [root({ winrate: 1.01 }), "解析結果の数値が不正です。"],
    [root({ winrate: NaN }), "解析結果の数値が不正です。"],
    [root({ scoreLead: Infinity }), "解析結果の数値が不正です。"],
    [root({ visits: -1 }), "解析結果の数値が不正です。"],
    [{ moveInfos: [] }, "解析結果の数値が不正です。"],
    [null, "解析結果の数値が不正です。"],
    [move({ winrate: -0.1 }), "候補手の数値が不正です。"],
    [move({ visits: NaN }), "候補手の数値が不正です。"],
    [move({ visits: -3 }), "候補手の数値が不正です。"],
    [move({ visits: 1e308 }), "候補手の数値が不正です。"],
    [root({ visits: 2e12 }), "解析結果の数値が不正です。"],
    [move({ scoreLead: "1" }), "候補手の数値が不正です。"],
    [move({ move: "Z9" }), "候補手の座標が不正です"],
    [move({ move: "K1" }), "候補手が盤外です"],
    [move({ pv: ["D4", "T19"] }), "候補手が盤外です"],
    [engineResult({ moveInfos: "D4" }), "候補手の数値が不正です。"],
  ];
  for (const [result, message] of cases) throwsMessage(() => A.normalizedResult(result, 9), message);
});

const archive = (over = {}) => ({
  format: "rove-katago-analysis", version: 1, perspective: "BLACK", snapshot: snapshot(), rules: "japanese",
  region: null, engine: null, created: "2026-01-01T00:00:00.000Z",
  analysisRun: { scope: "all", seconds: 1, infinite: false, pvLength: 20, started: "2026-01-01T00:00:00.000Z" },
  timing: { mode: "seconds", seconds: 1, pvLength: 20 },
  results: [
    { index: 2, move: 99, turn: "X", reset: false, queryId: "q2", seconds: 1, time: "t2", result: A.normalizedResult(engineResult(), 9) },
    { index: 0, move: 0, turn: "B", seconds: 0.01, time: 5, result: engineResult({ extra: 1 }) },
  ],
  saved: "2026-01-01T00:01:00.000Z",
  ...over,
});

test("validateArchive rebuilds its results from the record", () => {
  const a = archive();
  const out = A.validateArchive(a);
  assert.equal(out, a);
  assert.deepEqual(out.results.map((r) => [r.index, r.move, r.turn, r.time, r.seconds]), [[0, 0, "B", "", null], [2, 2, "B", "t2", 1]]);
  assert.deepEqual(Object.keys(out.results[1]), ["index", "move", "turn", "result", "time", "seconds"]);
  assert.deepEqual(out.results[0].result, A.normalizedResult(engineResult(), 9));
  // A second pass through JSON gives the same archive.
  const again = A.validateArchive(JSON.parse(JSON.stringify(out)));
  assert.deepEqual(again, JSON.parse(JSON.stringify(out)));
});

test("validateArchive refuses what does not match, in order, and leaves the archive otherwise unchanged", () => {
  const item = (index) => ({ index, result: engineResult() });
  const cases = [
    [archive({ format: "x" }), "このツールの解析保存ファイルではありません。"],
    [archive({ version: 2 }), "このツールの解析保存ファイルではありません。"],
    [archive({ perspective: "WHITE" }), "このツールの解析保存ファイルではありません。"],
    [[], "このツールの解析保存ファイルではありません。"],
    [archive({ snapshot: { ...snapshot(), sgf: 5 } }), "保存された棋譜が不正です。"],
    [archive({ snapshot: { ...snapshot(), path: null } }), "保存された棋譜が不正です。"],
    [archive({ region: [81] }), "網掛けの解析領域が不正です。対象部分全体を網掛けしてください。"],
    [archive({ rules: "aga" }), "解析ルールを選択してください。"],
    [archive({ snapshot: snapshot({ komi: 7 }) }), "棋譜と解析条件のコミが一致しません。"],
    [archive({ snapshot: snapshot({ sgf: "(;GM[1]SZ[9]" }) }), "SGFの ) がありません（位置 12）"],
    [archive({ results: {} }), "解析件数が不正です。"],
    [archive({ results: Array.from({ length: 2001 }, () => item(0)) }), "解析件数が不正です。"],
    [archive({ results: [item(1), item(1)] }), "解析の局面番号が不正です。"],
    [archive({ results: [item(5)] }), "解析の局面番号が不正です。"],
    [archive({ results: [item(1.5)] }), "解析の局面番号が不正です。"],
    [archive({ results: [null] }), "解析の局面番号が不正です。"],
    [archive({ results: [{ index: 1, result: engineResult({ rootInfo: null }) }] }), "解析結果の数値が不正です。"],
  ];
  for (const [a, message] of cases) {
    const before = JSON.stringify(a);
    throwsMessage(() => A.validateArchive(a), message);
    assert.equal(JSON.stringify(a), before);
  }
});

test("a 50 MB archive is checked and refused without a hang", () => {
  // One result whose candidates carry enormous principal variations, then an index the line lacks.
  const pv = ["D4", ...Array.from({ length: 29999 }, () => "pass")];
  const moveInfos = Array.from({ length: 350 }, (_, i) => ({ move: "D4", winrate: 0.5, scoreLead: 0, visits: 1, order: i, pv }));
  const text = JSON.stringify(archive({ results: [{ index: 1, result: engineResult({ moveInfos }) }, { index: 9, result: {} }] }));
  assert.ok(text.length > 50e6);
  throwsMessage(() => A.validateArchive(JSON.parse(text)), "解析の局面番号が不正です。");
  const big = archive({ results: [{ index: 1, result: engineResult({ moveInfos }) }] });
  assert.equal(A.validateArchive(big).results[0].result.moveInfos.length, 82);
});

test("positionAt gives the state and the next recorded move", () => {
  const { state, next } = A.positionAt(snapshot({ index: 1 }));
  assert.equal(state.move, 1);
  assert.deepEqual(next, { color: 2, move: "G3" });
  assert.equal(A.positionAt(snapshot()).next, null);
  const sgf = "(;GM[1]SZ[9];B[cc];C[note];W[];AB[aa];B[bb])";
  assert.deepEqual(A.positionAt({ sgf, size: 9, komi: 0, index: 1, path: [0, 0, 0, 0, 0] }).next, { color: 2, move: "pass" });
  assert.equal(A.positionAt({ sgf, size: 9, komi: 0, index: 3, path: [0, 0, 0, 0, 0] }).next, null);
});

test("preview numbers the stones of a variation and stops at the first bad move", () => {
  // Black B9 and White A8 on the board, Black to move.
  const s = { sgf: "(;GM[1]SZ[9];B[ba];W[ab])", size: 9, komi: 0, index: 2, path: [0, 0] };
  const p = A.preview(s, ["A7", "pass", "B8", "B9"], 10);
  assert.deepEqual([p.applied, p.error, [...p.labels.entries()]], [3, "石のある場所には打てません。", [[18, 1], [10, 3]]]);
  // White's A9 (step 2) is captured with A8 by Black's A7 (step 5): its label goes.
  const c = A.preview(s, ["J1", "A9", "B8", "pass", "A7"], 10);
  assert.deepEqual([c.applied, c.error, [...c.labels.entries()]], [5, null, [[80, 1], [10, 3], [18, 5]]]);
  assert.equal(c.state.board[0], 0);
  assert.equal(A.preview(s, ["A7", "B8", "J1", "J2"], 2).applied, 2);
  assert.deepEqual([A.preview(s, ["A7", "Z1"], 9).applied, A.preview(s, ["A7", "Z1"], 9).error], [1, "候補手の座標が不正です"]);
  assert.equal(A.preview(s, ["T19"], 9).error, "候補手が盤外です");
});

test("shortVisits and candidateColor", () => {
  const visits = [[0, "0"], [999, "999"], [1000, "1.0k"], [1500, "1.5k"], [999949, "999.9k"], [1000000, "1.0m"], [2500000, "2.5m"]];
  for (const [n, text] of visits) assert.equal(A.shortVisits(n), text);
  const best = { scoreLead: 3 };
  const colours = [
    [{ scoreLead: -10 }, 1, 0, "#087ea4"], [{ scoreLead: 2.5 }, 1, 1, "#bce4a2"], [{ scoreLead: 1 }, 1, 1, "#f4e684"],
    [{ scoreLead: 0.9 }, 1, 1, "#f5b47a"], [{ scoreLead: 5 }, 1, 1, "#bce4a2"],
    // White to move: a higher Black lead is White's loss.
    [{ scoreLead: 4 }, 2, 1, "#f4e684"], [{ scoreLead: 1 }, 2, 2, "#bce4a2"], [{ scoreLead: 6 }, 2, 1, "#f5b47a"],
  ];
  for (const [c, turn, rank, colour] of colours) assert.equal(A.candidateColor(c, best, turn, rank), colour);
});

test("worstMoves ranks losses by score or winning rate, stepping back over comment-only nodes", () => {
  const item = (index, winrate, scoreLead, move) => ({ index, move, result: { rootInfo: { winrate, scoreLead, visits: 1 } } });
  const items = new Map([
    [0, item(0, 0.5, 0)], [1, item(1, 0.6, 1, 1)], [2, item(2, 0.6, 3, 2)], [3, item(3, 0.4, -2, 3)], [4, item(4, 0.6, 2, 4)],
  ]);
  const byScore = A.worstMoves(snapshot(), items, "score");
  assert.deepEqual(byScore.map((r) => [r.index, r.color, r.point, r.loss]), [[3, "B", "C3", 5], [4, "W", "G7", 4], [2, "W", "G3", 2]]);
  // Black 0.6 → 0.4 and White 0.4 → 0.6 both lose 20 points of winning rate; ties by move number.
  const byRate = A.worstMoves(snapshot(), items, "winrate");
  assert.deepEqual(byRate.map((r) => [r.index, r.move, Math.round(r.winrateLoss)]), [[3, 3, 20], [4, 4, 20]]);
  // A comment-only node between two moves has no result of its own: the one before it counts.
  const commented = { sgf: "(;GM[1]SZ[9];B[cc];C[hm];W[gg])", size: 9, komi: 0, index: 3, path: [0, 0, 0] };
  const sparse = [item(0, 0.5, 0), item(1, 0.6, 3), item(3, 0.7, 5)];
  assert.deepEqual(A.worstMoves(commented, sparse, "score").map((r) => [r.index, r.move, r.loss]), [[3, 2, 2]]);
  // Moves without both results, with setup or forced, are skipped.
  const forced = { sgf: "(;GM[1]SZ[9];B[cc]XVNFORCE[1];W[gg])", size: 9, komi: 0, index: 2, path: [0, 0] };
  assert.deepEqual(A.worstMoves(forced, [item(0, 0.9, 9), item(1, 0.1, -9)], "score"), []);
});
