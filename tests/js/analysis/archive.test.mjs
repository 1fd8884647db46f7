import { test } from "node:test";
import assert from "node:assert/strict";
import { readArchive, validateArchive } from "../../../web/analysis/archive.js";

// C7, G3, C3 and G7 on a 9-line board; Black to move at index 4.
const GAME = "(;GM[1]SZ[9]KM[6.5];B[cc];W[gg];B[cg];W[gc])";
const snapshot = (over = {}) => ({ sgf: GAME, size: 9, komi: 6.5, index: 4, path: [0, 0, 0, 0], geometry: { cell: 30 }, ...over });
const candidate = (move, pv = [move], over = {}) => ({ move, winrate: 0.5, scoreLead: 1, visits: 10, order: 0, pv, ...over });
const result = (moveInfos = [candidate("E5", ["E5", "D4"])], over = {}) => ({
  rootInfo: { winrate: 0.5, scoreLead: 1, visits: 10 }, moveInfos, isDuringSearch: false, ...over,
});
const archive = (over = {}) => ({
  format: "rove-katago-analysis", version: 1, perspective: "BLACK", snapshot: snapshot(), rules: "japanese",
  region: null, engine: { engine: "KataGo", version: "1.17" }, created: "c",
  analysisRun: { scope: "all", seconds: 1, infinite: false, pvLength: 20, started: "s" },
  timing: { mode: "seconds", seconds: 1, pvLength: 20 },
  results: [{ index: 4, move: 4, turn: "B", reset: false, queryId: "q", seconds: 1, time: "t", result: result() }],
  saved: "s",
  ...over,
});

/** What reading the text gives: the archive, or the message it was refused with. */
const outcome = (fn) => {
  try {
    return fn();
  } catch (e) {
    return e.message;
  }
};

test("reading the text gives what checking the parsed text gives, refusals included", () => {
  const texts = [
    archive(),
    archive({ results: [] }),
    archive({ format: "x", results: Array.from({ length: 2001 }, () => ({})) }),
    archive({ results: Array.from({ length: 2001 }, () => ({})) }),
    archive({ results: { 0: {} } }),
    archive({ results: [[4]] }),
    archive({ results: [{ index: [4], result: result() }] }),
    archive({ results: [{ index: 4, result: [] }] }),
    archive({ results: [{ index: 4, result: result({ rootInfo: [0.5] }) }] }),
    archive({ results: [{ index: 4, result: result({ moveInfos: { move: "E5" } }) }] }),
    archive({ results: [{ index: 4, result: result([["E5"]]) }] }),
    archive({ results: [{ index: 4, result: result([candidate("E5", { 0: "E5" })]) }] }),
    archive({ results: [{ index: 4, result: result([candidate({ v: "E5" })]) }] }),
    archive({ results: [{ index: 4, time: { t: 1 }, seconds: [1], result: result() }] }),
    archive({ snapshot: [] }),
    archive({ snapshot: snapshot({ sgf: ["(;)"] }) }),
    archive({ snapshot: snapshot({ path: { 0: 0 } }) }),
    archive({ region: [10, 10] }),
    [archive()],
    "archive",
  ].map((value) => JSON.stringify(value, null, 2));
  // Escapes, a doubled member (the last one counts) and a member nobody reads (left out).
  texts.push(JSON.stringify(archive()).replace('"format"', '"form\\u0061t"').replace('"rules":"japanese"', '"rules":"chinese","rules":"japanese"')
    .replace('{"move":"E5"', '{"\\u006dove":"E5"').replace('"visits":10', '"visits":11,"visits":10'));
  texts.push(JSON.stringify(archive({ extra: { deep: [[[{ a: "\\\"" }]]] } })));
  for (const text of texts) {
    const parsed = JSON.parse(text);
    delete parsed.extra;
    assert.deepEqual(outcome(() => readArchive(text)), outcome(() => validateArchive(parsed)), text.slice(0, 300));
  }
});

test("a text that is not JSON is refused as such", () => {
  const good = JSON.stringify(archive());
  const bad = [
    "", " ", "{", "{}}", "{} x", good.slice(0, -1), good + ",", "{'format': 1}", '{"a" 1}', '{"a": 01}', '{"a": 1.}',
    '{"a": -}', '{"a": tru}', '{"a": "\\x"}', '{"a": "\u0001"}', '{"a": [1,]}', '{"a": [,1]}', '{"a": {"b": 1,}}',
    '{"results": [1 2]}', '{"a": "unterminated}', "\ufeff" + good,
  ];
  for (const text of bad) {
    assert.throws(() => JSON.parse(text), SyntaxError, `JSON.parse accepts ${JSON.stringify(text.slice(0, 40))}`);
    assert.equal(outcome(() => readArchive(text)), "解析ファイルをJSONとして読めません。", text.slice(0, 40));
  }
  // Nesting deeper than an archive has is refused, however deep.
  assert.equal(outcome(() => readArchive(`{"x": ${"[".repeat(100000)}${"]".repeat(100000)}}`)), "解析ファイルをJSONとして読めません。");
});

test("results must fit their position: candidates on empty points, variations never landing on a stone", () => {
  const at = (moveInfos) => archive({ results: [{ index: 4, result: result(moveInfos) }] });
  // White's G7 is taken by F7, G8, H7 and G6, after which a stone may go there again.
  const capture = ["F7", "A1", "G8", "A2", "H7", "A3", "G6", "G7"];
  const cases = [
    [[candidate("C7")], "候補手が石のある点です。"],
    [[candidate("E5", ["E5", "G3"])], "読み筋が石のある点に打っています。"],
    [[candidate("E5", ["E5", "pass", "E5"])], "読み筋が石のある点に打っています。"],
    [[candidate("E5", ["E5", "D4"]), candidate("D4", ["D4", "E5", "C7"], { order: 1 })], "読み筋が石のある点に打っています。"],
    [[candidate("F7", capture)], null],
    [[candidate("F7", capture.slice(0, -2).concat("pass", "G7"))], "読み筋が石のある点に打っています。"],
    [[candidate("pass", ["pass", "C7"])], "読み筋が石のある点に打っています。"],
    [[candidate("E5", ["E5"], { visits: 1e308 })], "候補手の数値が不正です。"],
  ];
  for (const [moveInfos, message] of cases) {
    const text = JSON.stringify(at(moveInfos));
    const read = outcome(() => readArchive(text));
    assert.equal(typeof read === "string" ? read : null, message, JSON.stringify(moveInfos.at(-1).pv));
    assert.deepEqual(read, outcome(() => validateArchive(JSON.parse(text))));
  }
});

test("a record that cannot be read names a place that exists in it", () => {
  const cases = [
    ["", "保存された棋譜が不正です。"],
    ["  \n", "保存された棋譜が不正です。"],
    ["x", "SGFの ( がありません（位置 1）"],
    ["garbage", "SGFの ( がありません（位置 2）"],
    ["(;GM[1]SZ[9]", "SGFの ) がありません（位置 12）"],
  ];
  for (const [sgf, message] of cases) {
    assert.equal(outcome(() => readArchive(JSON.stringify(archive({ snapshot: snapshot({ sgf }) })))), message, sgf);
  }
});

test("only what is kept is built: candidates cut to size² + 1, variations to 30, bulky extras refused", () => {
  // 20,000 candidates, the later ones with bad values that are never looked at.
  const many = Array.from({ length: 20000 }, (_, i) => (i < 82 ? candidate("pass", ["pass"], { order: i }) : { move: "Z99", pv: "x" }));
  const long = candidate("E5", ["E5", ...Array.from({ length: 5000 }, () => "pass")]);
  const read = readArchive(JSON.stringify(archive({ results: [{ index: 4, result: result(many) }, { index: 3, result: result([long]) }] })));
  assert.deepEqual(read.results.map((r) => [r.index, r.result.moveInfos.length, r.result.moveInfos[0].pv.length]), [[3, 1, 30], [4, 82, 1]]);
  // The same candidates before the record's size is known (results first) are cut again after it.
  const text = JSON.stringify(archive({ results: [{ index: 4, result: result(many) }] })).replace(/"snapshot":(\{[^}]*\{[^}]*\}\}),(.*)\}$/, "$2,\"snapshot\":$1}");
  assert.ok(text.indexOf('"results"') < text.indexOf('"snapshot"'));
  assert.equal(readArchive(text).results[0].result.moveInfos.length, 82);
  // Members kept as they are may take a megabyte of text each.
  const bulky = archive({ engine: { notes: "x".repeat(1 << 20) } });
  assert.equal(outcome(() => readArchive(JSON.stringify(bulky))), "解析ファイルの付帯情報が大きすぎます。");
  assert.equal(readArchive(JSON.stringify(archive({ engine: { notes: "x".repeat(1000) } }))).engine.notes.length, 1000);
});
