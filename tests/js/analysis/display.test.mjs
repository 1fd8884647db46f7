import { test } from "node:test";
import assert from "node:assert/strict";
import * as T from "../../../web/analysis/display-texts.js";
import { graphModel, tickStep } from "../../../web/analysis/graph-model.js";

const result = (winrate, scoreLead, extra = {}) => ({ rootInfo: { winrate, scoreLead, visits: 1234 }, moveInfos: [], ...extra });

test("values follow the chosen perspective: White to move sees 70.0% and +2.5, Black always 30.0% and −2.5", () => {
  const root = { winrate: 0.3, scoreLead: -2.5 };
  const cases = [
    ["turn", "W", { rateLabel: "白勝率", rate: "70.0%", scoreLabel: "目数差", score: "白 +2.5目" }, "白視点：勝率％／目数差（＋は白有利）"],
    ["turn", "B", { rateLabel: "黒勝率", rate: "30.0%", scoreLabel: "目数差", score: "黒 −2.5目" }, "黒視点：勝率％／目数差（＋は黒有利）"],
    ["black", "W", { rateLabel: "黒勝率", rate: "30.0%", scoreLabel: "目数差", score: "黒 −2.5目" }, "黒視点：勝率％／目数差（＋は黒有利）"],
  ];
  for (const [perspective, turn, summary, heading] of cases) {
    const side = T.viewer(turn, perspective);
    assert.deepEqual(T.summaryTexts(root, side), summary, `${perspective} ${turn}`);
    assert.equal(T.candidateHeading(side), heading);
  }
  assert.equal(T.viewer(2, "turn"), "W");
  assert.equal(T.scoreText(0), "+0.0");
  assert.equal(T.markLabel({ move: "D4", winrate: 0.3, scoreLead: -2.5 }, 0, "W"), "候補1 D4 白勝率70.0%");
});

test("settings: v2 wins, v1 gives count and detail only, values outside their sets are ignored", () => {
  const cases = [
    [null, null, { count: 5, detail: 2, perspective: "turn" }],
    ['{"count":-1,"detail":3,"perspective":"black"}', null, { count: -1, detail: 3, perspective: "black" }],
    ['{"count":7,"detail":"3","perspective":"white"}', null, { count: 5, detail: 2, perspective: "turn" }],
    [null, '{"count":20,"detail":3,"perspective":"black"}', { count: 20, detail: 3, perspective: "turn" }],
    ['{"count":0}', '{"count":20,"detail":3}', { count: 0, detail: 2, perspective: "turn" }],
    ["not json", '{"count":100}', { count: 100, detail: 2, perspective: "turn" }],
    ["[5]", null, { count: 5, detail: 2, perspective: "turn" }],
  ];
  for (const [v2, v1, want] of cases) assert.deepEqual(T.readSettings(v2, v1), want, `${v2} / ${v1}`);
});

test("visits line: fresh, waiting, stored and unanalysed", () => {
  const item = { index: 4, queryId: "q2", result: result(0.5, 0, { rootInfo: { winrate: 0.5, scoreLead: 0, visits: 12345.6 } }) };
  const cases = [
    [item, { index: 4, id: "q2" }, { value: "12,346", state: "解析中" }],
    [item, { index: 4, id: "q3" }, { value: "0", state: "解析待ち" }],
    [null, { index: 4, id: "q3" }, { value: "0", state: "解析待ち" }],
    [item, { index: 5, id: "q3" }, { value: "12,346", state: "保存済み／停止中" }],
    [item, null, { value: "12,346", state: "保存済み／停止中" }],
    [null, { index: 5, id: "q3" }, { value: "—", state: "未解析" }],
    [null, null, { value: "—", state: "未解析" }],
  ];
  for (const [it, active, want] of cases) assert.deepEqual(T.visitsLine(it, active, 4), want);
});

test("board marks skip passes and keep engine ranks; the notes name shown and received counts", () => {
  const moves = ["D4", "Q16", "pass", "C3", "R4", "K10", "E5"].map((move) => ({ move, pv: [] }));
  assert.deepEqual(T.shownCandidates(moves, 5).map((s) => s.rank + 1), [1, 2, 4, 5, 6]);
  assert.deepEqual(T.shownCandidates(moves, -1).map((s) => s.rank + 1), [1, 2, 4, 5, 6, 7]);
  assert.deepEqual(T.shownCandidates(moves, 0), []);
  assert.equal(T.boardNote(5, 7, 5), "盤上 5手 ／ 取得済み 7候補（一覧はすべて表示）。実戦手の枠は表示数に含みません。");
  assert.equal(T.boardNote(0, 7, 0), "盤上 0手 ／ 取得済み 7候補（一覧はすべて表示）。候補は非表示。実戦手の枠と直前の着手印は残します。");
  assert.equal(T.boardNote(6, 7, -1), "盤上 6手 ／ 取得済み 7候補（一覧はすべて表示）。実戦手の枠は表示数に含みません。無限大は取得済みの全候補です。パスは一覧に表示します。");
  assert.equal(T.variationLine({ pv: ["D4", "pass", "C3"] }, 2, true), "候補3：D4 → パス → C3（探索中の結果）");
  assert.equal(T.variationLine({ pv: [] }, 0, false), "候補1：読み筋なし");
  assert.equal(T.previewNote(3, true), "読み筋 3手（マウスを外すと戻ります）。クリックすると候補手の１手だけを着手します。 再現できる手まで表示しています。");
});

test("the actual next move is named with its rank, or as missing, or as absent", () => {
  const moves = Array.from({ length: 15 }, (_, i) => ({ move: `A${i + 1}` }));
  assert.equal(T.actualMoveLine({ color: 2, move: "A12" }, moves), "実戦の次の手：白 A12 ／ 推奨順位 12位");
  assert.equal(T.actualRank({ color: 2, move: "A12" }, moves), 12);
  assert.equal(T.actualMoveLine({ color: 1, move: "pass" }, moves), "実戦の次の手：黒 パス（今回の候補結果にありません）");
  assert.equal(T.actualMoveLine(null, moves), "この局面の後に記録された実戦手はありません。");
});

test("progress: elapsed and remaining, the estimate before the first position, and the labels", () => {
  const plan = Array.from({ length: 10 }, (_, i) => ({ index: i, move: i }));
  const started = 1_000_000;
  assert.equal(T.progressLine({ plan, cursor: 0, seconds: 0.5, started, infinite: false }, started + 1200),
    "経過 1.2秒 ／ 残り約 5秒");
  assert.equal(T.progressLine({ plan, cursor: 4, seconds: 0.5, started, infinite: false, diagram: true }, started + 2000),
    "経過 2.0秒 ／ 残り約 3秒（配置変更前のコウ履歴・アゲハマは含みません）");
  assert.equal(T.progressLine({ plan, cursor: 0, infinite: true, started }, started + 10), "");
  assert.equal(T.progressLabel({ state: "running", done: 3, total: 10 }), "解析済み 3／10局面");
  assert.equal(T.progressLabel({ state: "stopped", done: 3, total: 10 }), "解析中止 3／10局面");
  assert.equal(T.progressLabel({ state: "interrupted", done: 3, total: 10 }), "解析中断 3／10局面");
  assert.equal(T.progressLabel({ state: "done", done: 10, total: 10 }), "解析完了 10／10局面");
});

test("run line and ranking texts", () => {
  const started = new Date(2026, 11, 15, 23, 5, 9).getTime();
  const context = { rules: "chinese", analysisRun: { scope: "all", seconds: 0.5, infinite: false, started } };
  assert.match(T.runLine(context, 12, true), /^全局解析 ／ 中国ルール ／ １局面 0\.5秒 ／ 開始 2026\/12\/15 23:05:09 ／ 12局面（更新中）$/);
  assert.match(T.runLine({ rules: "japanese", analysisRun: { scope: "live", infinite: true, started } }, 3, false),
    /^連続解析 ／ 日本ルール ／ １局面 無限 ／ 開始 .+ ／ 3局面$/);
  assert.equal(T.runLine({ rules: "japanese" }, 3, false), "保存済み解析（解析開始時刻の記録なし）");
  assert.equal(T.rankingNote("score", true),
    "全局解析中の暫定順位。黒と白それぞれ、着手前後の目数評価が低下した順です。短時間の解析では誤差があるため、気になる手は再解析してください。");
  assert.match(T.rankingNote("winrate", false), /^黒と白それぞれ、着手前後の勝率が低下/);
  assert.deepEqual(T.rankingRows([
    { index: 3, move: 3, color: "B", point: "C3", loss: 4.04, winrateLoss: 12.25 },
    { index: 6, move: 6, color: "W", point: "pass", loss: 1, winrateLoss: 2 },
    { index: 8, move: 8, color: "W", point: "D4", loss: -0.04, winrateLoss: 0.5 },
  ], "W"), [{ rank: 1, button: "6手 パス", loss: "1.0目", winrateLoss: "2.0pt", index: 6 },
    { rank: 2, button: "8手 D4", loss: "0.0目", winrateLoss: "0.5pt", index: 8 }]);
});

test("graph: results 1–10 and 20–30 make two lines; every result is a dot; the current one is marked", () => {
  const results = new Map();
  for (const move of [...Array(10).keys()].map((i) => i + 1).concat([...Array(11).keys()].map((i) => i + 20))) {
    results.set(move, { index: move, move, result: result(0.5 + move / 100, move - 15) });
  }
  const g = graphModel(results, "winrate", [], 25);
  assert.equal(g.M, 30);
  assert.equal(g.lines.length, 2);
  assert.deepEqual(g.lines.map((l) => l.length), [10, 11]);
  assert.equal(g.dots.length, 21);
  assert.deepEqual(g.dots.filter((d) => d.current).map((d) => d.move), [25]);
  assert.equal(g.dots[0].label, "1手 黒勝率51.0%");
  // x(move) = 44 + 406 × move / M; y(v) = 155 − 125 × (v − low) / (high − low).
  assert.ok(Math.abs(g.dots[0].x - (44 + 406 / 30)) < 1e-9);
  assert.ok(Math.abs(g.dots[0].y - (155 - 125 * 0.51)) < 1e-9);
  assert.deepEqual(g.levels.map((l) => [l.y, l.text]), [[155, "0%"], [92.5, "50%"], [30, "100%"]]);
  assert.deepEqual(g.labels, [{ x: 44, text: "0手", anchor: "start" }, { x: 450, text: "30手", anchor: "end" }]);

  // The score metric spans ±max(10, largest lead); a plan beyond the results widens the axis.
  const s = graphModel(results, "scoreLead", [{ move: 60 }], null);
  assert.equal(s.M, 60);
  assert.deepEqual([s.low, s.high], [-15, 15]);
  assert.deepEqual(s.levels.map((l) => l.text), ["-15", "0", "15"]);
  assert.equal(s.dots.some((d) => d.current), false);
  assert.equal(graphModel(new Map(), "winrate", [], 0), null);
});

test("graph ticks: every 50 moves up to 400, 150 at 1000 moves; labels keep 34 units from the end label", () => {
  assert.deepEqual([1, 400, 401, 800, 1000].map(tickStep), [50, 50, 100, 100, 150]);
  const results = new Map([[0, { index: 0, move: 0, result: result(0.5, 0) }], [1000, { index: 1000, move: 1000, result: result(0.5, 0) }]]);
  const g = graphModel(results, "winrate", [], null);
  assert.equal(g.S, 150);
  assert.deepEqual(g.ticks.map((t) => t.move), [0, 150, 300, 450, 600, 750, 900]);
  assert.deepEqual(g.labels.map((l) => [l.text, l.anchor]), [
    ["0手", "start"], ["150手", "middle"], ["300手", "middle"], ["450手", "middle"], ["600手", "middle"],
    ["750手", "middle"], ["900手", "middle"], ["1000手", "end"],
  ]);
  // 420 moves: the tick at 400 sits 19 units before the end label and stays unlabelled.
  const h = graphModel(new Map([[420, { index: 420, move: 420, result: result(0.5, 0) }]]), "winrate", [], null);
  assert.deepEqual(h.labels.map((l) => l.text), ["0手", "100手", "200手", "300手", "420手"]);
  // 100 moves: the last tick is the end, written right-aligned at 450.
  const k = graphModel(new Map([[100, { index: 100, move: 100, result: result(0.5, 0) }]]), "winrate", [], null);
  assert.deepEqual(k.labels, [{ x: 44, text: "0手", anchor: "start" }, { x: 247, text: "50手", anchor: "middle" },
    { x: 450, text: "100手", anchor: "end" }]);
});
