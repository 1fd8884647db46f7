import { test } from "node:test";
import assert from "node:assert/strict";
import { RoveAnalysis } from "../../../web/analysis/records.js";
import { keyTable } from "../../../web/analysis/keys.js";

const A = RoveAnalysis;
const throwsMessage = (fn, message) => assert.throws(fn, (e) => e instanceof Error && e.message === message);
/** A snapshot of an SGF text: its main line, shown at `index` (default: the last node). */
function snap(sgf, { index, komi = 0, size = 9, path } = {}) {
  if (!path) {
    path = [];
    const nodes = sgf.match(/;/g).length - 1;
    for (let i = 0; i < nodes; i++) path.push(0);
  }
  return { sgf, size, komi, index: index ?? path.length, path, geometry: null };
}

test("gtp and point convert both ways; bad vertices carry their messages", () => {
  assert.deepEqual([A.gtp(0, 19), A.gtp(360, 19), A.gtp(null, 19), A.gtp(80, 9)], ["A19", "T1", "pass", "J1"]);
  for (const [v, size, p] of [["A19", 19, 0], ["T1", 19, 360], ["pass", 19, null], ["PASS", 9, null], ["J9", 9, 8]]) {
    assert.equal(A.point(v, size), p);
  }
  for (const v of ["d4", "I5", "U1", "A", "A100", "", " D4", null]) throwsMessage(() => A.point(v, 19), "候補手の座標が不正です");
  for (const [v, size] of [["T20", 19], ["A0", 19], ["K1", 9], ["A10", 9]]) throwsMessage(() => A.point(v, size), "候補手が盤外です");
});

const GAME = "(;GM[1]SZ[9]KM[6.5];B[cc];W[gg];B[cg];W[gc])";

test("position keys ignore markup, labels, comments and names; a variation elsewhere changes only the identity", () => {
  const base = snap(GAME, { komi: 6.5 });
  const keys = A.positionKeys(base);
  assert.equal(keys.length, 5);
  assert.equal(new Set(keys).size, 5);
  const marked = snap("(;GM[1]SZ[9]KM[6.5]C[hi]N[root];B[cc]TR[aa]LB[bb:x]XVNTEXT[bb];W[gg]SQ[ab]CR[ac]MA[ad]DD[ae];B[cg]C[c];W[gc])", { komi: 6.5 });
  assert.deepEqual(A.positionKeys(marked), keys);
  assert.equal(A.identity(marked), A.identity(base));
  const varied = snap("(;GM[1]SZ[9]KM[6.5];B[cc](;W[gg];B[cg];W[gc])(;W[ee]))", { komi: 6.5, path: [0, 0, 0, 0] });
  assert.deepEqual(A.positionKeys(varied), keys);
  assert.notEqual(A.identity(varied), A.identity(base));
  // The index is not part of the identity; komi and path are.
  assert.equal(A.identity({ ...base, index: 1 }), A.identity(base));
  assert.notEqual(A.identity({ ...base, komi: 7 }), A.identity(base));
  assert.notEqual(A.positionKeys({ ...base, komi: 7 })[0], keys[0]);
  throwsMessage(() => A.positionKeys({ ...base, path: [0, 1] }), "変化の経路が不正です");
});

test("rebaseResults keeps results across edits: insertion, deletion, promotion, komi", () => {
  const item = (index) => ({ index, move: index, turn: "B", result: { tag: index } });
  const results = new Map([0, 1, 2, 3, 4].map((i) => [i, item(i)]));
  const base = snap(GAME, { komi: 6.5 });
  const tags = (map) => [...map.entries()].map(([i, it]) => [i, it.index, it.result.tag]);
  // A move inserted after the first move: the positions before it keep their results.
  const inserted = snap("(;GM[1]SZ[9]KM[6.5];B[cc];W[ee];B[gg];W[cg];B[gc])", { komi: 6.5 });
  assert.deepEqual(tags(A.rebaseResults(base, inserted, results)), [[0, 0, 0], [1, 1, 1]]);
  // The last move deleted: its result goes, the others stay.
  const deleted = snap("(;GM[1]SZ[9]KM[6.5];B[cc];W[gg];B[cg])", { komi: 6.5 });
  assert.deepEqual(tags(A.rebaseResults(base, deleted, results)), [[0, 0, 0], [1, 1, 1], [2, 2, 2], [3, 3, 3]]);
  // A variation promoted to the main line: same line, other path.
  const twoLines = "(;GM[1]SZ[9]KM[6.5];B[cc](;W[ee])(;W[gg];B[cg];W[gc]))";
  const promoted = "(;GM[1]SZ[9]KM[6.5];B[cc](;W[gg];B[cg];W[gc])(;W[ee]))";
  const before = snap(twoLines, { komi: 6.5, path: [0, 1, 0, 0] });
  const after = snap(promoted, { komi: 6.5, path: [0, 0, 0, 0] });
  assert.equal(A.rebaseResults(before, after, results).size, 5);
  // A komi change drops everything; a plain object map comes back as an object.
  assert.equal(A.rebaseResults(base, { ...base, komi: 7 }, results).size, 0);
  const asObject = A.rebaseResults(base, deleted, { 4: item(4), 3: item(3) });
  assert.deepEqual(Object.keys(asObject), ["3"]);
  // A free-text label placed on an earlier node keeps every later result.
  const labelled = snap("(;GM[1]SZ[9]KM[6.5];B[cc]LB[dd:note]XVNTEXT[dd];W[gg];B[cg];W[gc])", { komi: 6.5 });
  assert.equal(A.rebaseResults(base, labelled, results).size, 5);
});

test("a key table numbers positions equal exactly when their keys are, on any line of the tree", () => {
  const table = keyTable();
  const tree = "(;GM[1]SZ[9]KM[6.5];B[cc](;W[gg];B[cg]C[x];W[gc])(;W[ee];B[gg])(;W[gg]TR[aa];B[ee]))";
  const lines = [[0, 0, 0, 0], [0, 1, 0], [0, 2, 0]].map((path) => snap(tree, { komi: 6.5, path }));
  const numbered = new Map();
  for (const line of lines) {
    const keys = A.positionKeys(line);
    const numbers = table.line(line);
    assert.equal(numbers.length, keys.length);
    keys.forEach((key, i) => {
      if (numbered.has(key)) assert.equal(numbers[i], numbered.get(key), key);
      numbered.set(key, numbers[i]);
    });
  }
  // Lines 1 and 3 differ only in markup up to move 2: the same positions.
  assert.deepEqual(table.line(lines[2]).slice(0, 3), table.line(lines[0]).slice(0, 3));
  assert.equal(new Set(numbered.values()).size, numbered.size);
  // The tree holds every position of every line and nothing else.
  assert.deepEqual([...table.tree(lines[0])].sort(), [...numbered.values()].sort());
  // Another komi or size names other positions; a fresh table may number differently but equally.
  assert.equal(table.line({ ...lines[0], komi: 7 }).some((n) => table.line(lines[0]).includes(n)), false);
  assert.equal(table.line({ ...lines[0], size: 19 }).some((n) => table.line(lines[0]).includes(n)), false);
  assert.throws(() => table.line({ ...lines[0], path: [0, 5] }), /変化の経路が不正です/);
});

test("effectiveRules", () => {
  const cases = [["Japanese", "japanese"], ["日本ルール", "japanese"], ["CHINESE", "chinese"], ["中国", "chinese"],
    ["AGA", null], ["", null], [undefined, null], ["Japanese/Chinese", "japanese"]];
  for (const [text, rules] of cases) assert.equal(A.effectiveRules(text), rules, String(text));
});

test("regionPoints takes the last DD up to the position; validateRegion checks lists", () => {
  const sgf = "(;GM[1]SZ[9]DD[aa:bb][aa];B[cc];W[gg]DD[ii];B[cg]DD[])";
  assert.deepEqual(A.regionPoints(snap(sgf, { index: 0 })), [0, 1, 9, 10]);
  assert.deepEqual(A.regionPoints(snap(sgf, { index: 1 })), [0, 1, 9, 10]);
  assert.deepEqual(A.regionPoints(snap(sgf, { index: 2 })), [80]);
  assert.deepEqual(A.regionPoints(snap(sgf, { index: 3 })), []);
  assert.deepEqual(A.regionPoints(snap("(;GM[1]SZ[9];B[cc])")), []);
  throwsMessage(() => A.regionPoints(snap(sgf, { index: 2, path: [0, 3] })), "領域の局面が不正です");
  assert.deepEqual(A.validateRegion([3, 1], 9), [3, 1]);
  for (const bad of [[], [1, 1], [81], [-1], [1.5], ["1"], null, Array.from({ length: 82 }, (_, i) => i)]) {
    throwsMessage(() => A.validateRegion(bad, 9), "網掛けの解析領域が不正です。対象部分全体を網掛けしてください。");
  }
});

test("plan of one position: the query that recreates it", () => {
  const [p] = A.plan(snap(GAME, { komi: 6.5, index: 2 }), "japanese", 50);
  assert.deepEqual(p, {
    index: 2, move: 2, turn: "B", reset: false,
    request: {
      boardXSize: 9, boardYSize: 9, initialStones: [], initialHandicap: 0, initialPlayer: "B",
      moves: [["B", "C7"], ["W", "G3"]], komi: 6.5, rules: "japanese", maxVisits: 50, analysisPVLen: 20,
      includeOwnership: false, reportDuringSearchEvery: 1,
    },
  });
  // Handicap: the root's stones are the base, White moves first.
  const [h] = A.plan(snap("(;GM[1]SZ[9]HA[2]AB[cc][gg];W[cg])", { komi: 0.5 }), "chinese", 10);
  assert.deepEqual([h.request.initialStones, h.request.initialHandicap, h.request.initialPlayer, h.request.moves, h.turn],
    [[["B", "C7"], ["B", "G3"]], 2, "W", [["W", "C3"]], "B"]);
  // Setup after the root restarts the base and clears the handicap; passes and tt are passes.
  const [s] = A.plan(snap("(;GM[1]SZ[9]HA[2]AB[cc][gg];W[];AW[ee];B[tt])", { komi: 0.5 }), "chinese", 10);
  assert.deepEqual([s.reset, s.request.initialHandicap, s.request.initialStones.length, s.request.moves, s.move],
    [true, 0, 3, [["B", "pass"]], 2]);
  // PL against the natural order restarts after the move.
  const [pl] = A.plan(snap("(;GM[1]SZ[9];B[cc]PL[B])"), "chinese", 10);
  assert.deepEqual([pl.reset, pl.request.moves, pl.request.initialPlayer, pl.turn], [true, [], "B", "B"]);
});

test("plan: Japanese rules move captures made before the base into the komi", () => {
  const sgf = "(;GM[1]SZ[9]KM[6.5]XVNCAPB[5]XVNCAPW[3]AB[aa];W[cc])";
  assert.equal(A.plan(snap(sgf, { komi: 6.5 }), "japanese", 10)[0].request.komi, 8.5);
  assert.equal(A.plan(snap(sgf, { komi: 6.5 }), "chinese", 10)[0].request.komi, 6.5);
  // The adjusted komi must still be one the engine accepts.
  const far = "(;GM[1]SZ[9]KM[399.5]XVNCAPB[9]AB[aa])";
  throwsMessage(() => A.plan(snap(far, { komi: 399.5 }), "japanese", 10), "解析できるコミは−400〜400の0.5刻みです。");
  assert.equal(A.plan(snap(far, { komi: 399.5 }), "chinese", 10)[0].request.komi, 399.5);
});

test("plan checks come in order with their messages", () => {
  const ok = snap(GAME, { komi: 6.5 });
  const cases = [
    [ok, "japanese", { seconds: 1, pvLength: 0 }, false, "読み筋の表示手数は1〜30手で指定してください。"],
    [ok, "japanese", { seconds: 1, pvLength: 31 }, false, "読み筋の表示手数は1〜30手で指定してください。"],
    [ok, null, { infinite: true }, true, "全局解析には有限の時間を指定してください。無限は現在局面の解析用です。"],
    [ok, "japanese", { seconds: 0.05 }, false, "解析時間は0.1〜600秒で指定してください。"],
    [ok, "japanese", { seconds: 601 }, false, "解析時間は0.1〜600秒で指定してください。"],
    [ok, "japanese", { seconds: NaN }, false, "解析時間は0.1〜600秒で指定してください。"],
    [ok, "aga", { seconds: 1 }, false, "解析ルールを選択してください。"],
    [ok, "japanese", 0, false, "探索回数は1〜100000で指定してください。"],
    [ok, "japanese", 100001, false, "探索回数は1〜100000で指定してください。"],
    [{ ...ok, komi: 6.25 }, "japanese", 1, false, "解析できるコミは−400〜400の0.5刻みです。"],
    [{ ...ok, komi: -400.5 }, "japanese", 1, false, "解析できるコミは−400〜400の0.5刻みです。"],
    [{ ...ok, komi: 7 }, "japanese", 1, false, "棋譜と解析条件のコミが一致しません。"],
    [snap("(;GM[1]SZ[9]HA[2])", { komi: 6.5 }), "japanese", 1, false, "棋譜と解析条件のコミが一致しません。"],
    [{ ...ok, size: 13 }, "japanese", 1, false, "盤サイズが一致しません。"],
    [{ ...ok, path: [0, 0, 2] }, "japanese", 1, false, "変化の経路が不正です。"],
    [{ ...ok, path: [0, "0"] }, "japanese", 1, false, "変化の経路が不正です。"],
    [{ ...ok, index: 5 }, "japanese", 1, false, "現在局面が不正です。"],
    [snap("(;GM[1]SZ[9];B[cc]XVNFORCE[1])"), "japanese", 1, false, "強制着手を含む棋譜は解析できません。重複着手などを修正してください。"],
    [snap("(;GM[1]SZ[9];B[cc];AB[ee];W[gg])"), "japanese", 1, true, "途中で配置石・手番を変更した棋譜の全局解析には未対応です。現在局面は配置図として解析できます。"],
  ];
  for (const [s, rules, options, all, message] of cases) throwsMessage(() => A.plan(s, rules, options, all), message);
  assert.equal(A.plan(snap("(;GM[1]SZ[9]HA[2])", { komi: 0.5 }), "japanese", 1).length, 1);
});

test("whole-line plans: comment-only nodes once, 2000 nodes at most", () => {
  const list = A.plan(snap("(;GM[1]SZ[9];B[cc];C[just a comment];W[gg])"), "japanese", { seconds: 1 }, true);
  assert.deepEqual(list.map((p) => [p.index, p.move]), [[0, 0], [1, 1], [3, 2]]);
  const line = (n) => "(;GM[1]SZ[9]" + ";C[x]".repeat(n - 1) + ")";
  assert.equal(A.plan(snap(line(2000)), "japanese", { seconds: 1 }, true).length, 1);
  throwsMessage(() => A.plan(snap(line(2001)), "japanese", { seconds: 1 }, true), "全局解析は2000局面以内で指定してください。");
});

test("timed plans and regions", () => {
  const s = snap(GAME, { komi: 6.5 });
  const every = (seconds) => A.plan(s, "japanese", { seconds })[0].request.reportDuringSearchEvery;
  assert.deepEqual([every(3), every(0.5), every(0.1)], [1, 0.25, 0.1]);
  const [t] = A.plan(s, "japanese", { seconds: 3, pvLength: 12 });
  assert.deepEqual([t.request.maxVisits, t.request.overrideSettings, t.request.analysisPVLen],
    [1000000000, { maxTime: 3, maxPlayouts: 1000000000 }, 12]);
  const [inf] = A.plan(s, "japanese", { infinite: true, seconds: "ignored" });
  assert.deepEqual([inf.request.overrideSettings.maxTime, inf.request.reportDuringSearchEvery], [1e20, 0.5]);
  // C7 holds a stone at the last position; J9 (point 8) is empty.
  const [r] = A.plan(s, "japanese", { seconds: 1, region: [20, 8] });
  assert.deepEqual(r.request.allowMoves, [
    { player: "B", moves: ["C7", "J9", "pass"], untilDepth: 1000000 },
    { player: "W", moves: ["C7", "J9", "pass"], untilDepth: 1000000 },
  ]);
  throwsMessage(() => A.plan(s, "japanese", { seconds: 1, region: [8] }), "網掛け領域内に解析対象の石がありません。");
  throwsMessage(() => A.plan(s, "japanese", { seconds: 1, region: [20] }, true), "領域制限は現在局面の解析に使用してください。");
  throwsMessage(() => A.plan(s, "japanese", { seconds: 1, region: [] }), "網掛けの解析領域が不正です。対象部分全体を網掛けしてください。");
});
