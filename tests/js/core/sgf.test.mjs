import { test } from "node:test";
import assert from "node:assert/strict";
import { GoSgf } from "../../../web/core/sgf.js";

const throwsMessage = (fn, message) => assert.throws(fn, (e) => e instanceof Error && e.message === message);
const pos = (n) => "（位置 " + n + "）";

test("parse: values, escapes, soft line breaks, BOM and CR LF", () => {
  const cases = [
    ["(;GM[1]SZ[9])", { GM: ["1"], SZ: ["9"] }],
    ["(;)", {}],
    ["(;C[a\\]b\\\\c])", { C: ["a]b\\c"] }],
    ["(;C[one\\\ntwo])", { C: ["onetwo"] }],
    ["(;C[\\a\\:b])", { C: ["a:b"] }],
    ["(;C[ keep \t spaces\n ])", { C: [" keep \t spaces\n "] }],
    ["\uFEFF(;C[a\r\nb\rc])\r\n", { C: ["a\nb\nc"] }],
    ["(;C[one\\\r\ntwo])", { C: ["onetwo"] }],
    ["  (\u3000;\u00a0AB [aa]\n[bb] C[x]\t)\u2028", { AB: ["aa", "bb"], C: ["x"] }],
    ["(;B[aa][bb])", { B: ["aa", "bb"] }],
    ["(;SZ[])", { SZ: [""] }],
  ];
  for (const [text, props] of cases) {
    const result = GoSgf.parse(text);
    assert.deepEqual(result.root.props, props, JSON.stringify(text));
    assert.deepEqual(Object.keys(result.root.props), Object.keys(props), "key order " + JSON.stringify(text));
  }
  assert.deepEqual({ ...GoSgf.parse("(;GM[1]SZ[9])"), root: null }, { root: null, size: 9, count: 1 });
  assert.equal(GoSgf.parse("(;)").size, 19);
  assert.equal(GoSgf.parse("(;SZ[])").size, 19);
  assert.equal(GoSgf.parse("(;SZ[4])").size, 4);
});

test("parse: values read again and again keep their own texts", () => {
  const { root } = GoSgf.parse("(;AB[ab][ab:cd][ab:ce][ab:cd]AB[ab:cd]AW[zz][AB]C[ab:cd]LB[ab\\:cd][ab:c]AEb[x];W[ab]TR[ab\\]])");
  assert.deepEqual(root.props, { AB: ["ab", "ab:cd", "ab:ce", "ab:cd", "ab:cd"], AW: ["zz", "AB"], C: ["ab:cd"],
    LB: ["ab:cd", "ab:c"], AE: ["x"] });
  assert.deepEqual(root.children[0].props, { W: ["ab"], TR: ["ab]"] });
  assert.throws(() => GoSgf.parse("(;AB[aa]AB)"), { message: /^AB に値がありません/ });
});

test("parse: tree shape follows the variations", () => {
  const { root, count } = GoSgf.parse("(;GM[1];B[aa](;W[bb];B[cc])(;W[dd](;B[ee])(;B[ff])))");
  assert.equal(count, 7);
  const main = root.children[0];
  assert.deepEqual(main.props, { B: ["aa"] });
  assert.deepEqual(main.children.map((n) => n.props.W[0]), ["bb", "dd"]);
  assert.deepEqual(main.children[0].children[0].props, { B: ["cc"] });
  assert.deepEqual(main.children[1].children.map((n) => n.props.B[0]), ["ee", "ff"]);
  assert.ok(main.children[1].children.every((n) => n.children.length === 0));
});

test("parse: every failure with its message and position", () => {
  const cases = [
    ["", "SGFの ( がありません" + pos(2)],
    ["  x", "SGFの ( がありません" + pos(4)],
    ["()", "SGFに局面がありません" + pos(2)],
    ["( x)", "SGFに局面がありません" + pos(3)],
    ["(;B[aa]", "SGFの ) がありません" + pos(9)],
    ["(;B[aa] x)", "SGFの ) がありません" + pos(10)],
    ["(;B[aa];b[bb])", "SGFの ) がありません" + pos(10)],
    ["(;B[aa])(;B[bb])", "複数棋譜の一括読込みには対応していません。1局ずつ読み込んでください" + pos(9)],
    ["(;B[aa]) x", "複数棋譜の一括読込みには対応していません。1局ずつ読み込んでください" + pos(10)],
    ["(;B[aa]B[bb])", "SGFのプロパティが重複しています：B" + pos(13)],
    ["(;SZ[9]SZ[13])", "SGFのプロパティが重複しています：SZ" + pos(14)],
    ["(;GaMe[1]GM[2])", "SGFのプロパティが重複しています：GM" + pos(15)],
    ["(;B[aa]gm[1])", "SGFの ) がありません" + pos(9)],
    ["(;C )", "C に値がありません" + pos(5)],
    ["(;C[abc", "SGFの ] がありません" + pos(8)],
    ["(;C[abc\\", "SGFのエスケープが途中です" + pos(9)],
    ["(;C[x]\r\n())", "SGFに局面がありません" + pos(9)],
    ["\uFEFF()", "SGFに局面がありません" + pos(2)],
    ["(;GM[2])", "囲碁のSGF（GM[1]）を指定してください。"],
    ["(;GM[01])", "囲碁のSGF（GM[1]）を指定してください。"],
    ["(;SZ[20])", "対応する碁盤は4～19路の正方形です。"],
    ["(;SZ[3])", "対応する碁盤は4～19路の正方形です。"],
    ["(;SZ[09])", "対応する碁盤は4～19路の正方形です。"],
    ["(;SZ[+9])", "対応する碁盤は4～19路の正方形です。"],
    ["(;SZ[ 9])", "対応する碁盤は4～19路の正方形です。"],
    ["(;SZ[19:19])", "対応する碁盤は4～19路の正方形です。"],
  ];
  for (const [text, message] of cases) throwsMessage(() => GoSgf.parse(text), message);
  // The game type and size are read from the first value only; a missing GM is accepted.
  assert.equal(GoSgf.parse("(;GM[1][2]SZ[13][20])").size, 13);
});

test("parse: the forms older writers use are read in today's form", () => {
  const cases = [
    // A property repeated in one Node: lists merged, texts joined, identical repeats kept once.
    ["(;AB[dd]AB[pd]AB[jj])", "(;AB[dd][pd][jj])"],
    ["(;AB[aa]  C[x] AB[bb] )", "(;AB[aa][bb]C[x])"],
    ["(;TR[aa]LB[bb:1]TR[cc]LB[dd:2])", "(;TR[aa][cc]LB[bb:1][dd:2])"],
    ["(;C[first]C[second])", "(;C[first\n\nsecond])"],
    ["(;GC[a]GC[b]C[x]C[x])", "(;GC[a\n\nb]C[x])"],
    ["(;GM[1]FF[4]GM[1])", "(;GM[1]FF[4])"],
    // Lower-case letters in a key are dropped.
    ["(;VieW[]CoPyright[me]GaMe[1])", "(;VW[]CP[me]GM[1])"],
    // The numeric player to move.
    ["(;PL[1];PL[2];PL[B])", "(;PL[B];PL[W];PL[B])"],
  ];
  for (const [text, written] of cases) assert.equal(GoSgf.write(GoSgf.parse(text).root), written + "\n", text);
});

test("parse: text length limit counts the normalised text", () => {
  const limits = { chars: 64 };
  const pad = (n) => "(;C[" + "x".repeat(n - 6) + "])";
  assert.equal(GoSgf.parse(pad(64), { limits }).count, 1);
  throwsMessage(() => GoSgf.parse(pad(65), { limits }), "SGFは2MB以内にしてください。");
  // CR LF pairs count as one character and a leading BOM does not count.
  const crlf = "\uFEFF(;C[" + "\r\n".repeat(64 - 6) + "])";
  assert.equal(GoSgf.parse(crlf, { limits }).root.props.C[0].length, 64 - 6);
  throwsMessage(() => GoSgf.parse(crlf + "\r\n", { limits }), "SGFは2MB以内にしてください。");
});

test("write: layout, escaping, skipped keys, create", () => {
  assert.equal(GoSgf.write(GoSgf.create()), "(;GM[1]FF[4]CA[UTF-8]AP[VennorEditor:0.4.0]SZ[19]KM[0])\n");
  assert.equal(GoSgf.write(GoSgf.create(9)), "(;GM[1]FF[4]CA[UTF-8]AP[VennorEditor:0.4.0]SZ[9]KM[0])\n");
  const root = GoSgf.node({ C: ["a]b\\c:d"], E: [], b: ["x"], "A-B": ["x"], AB: ["aa", "bb"] });
  const a = GoSgf.node({ B: ["aa"] });
  const b = GoSgf.node({ W: ["bb"] });
  const c = GoSgf.node({ W: ["cc"] });
  root.children.push(a);
  a.children.push(b, c);
  b.children.push(GoSgf.node({ B: ["dd"] }));
  const text = GoSgf.write(root);
  assert.equal(text, "(;C[a\\]b\\\\c:d]AB[aa][bb];B[aa](;W[bb];B[dd])(;W[cc]))\n");
  const back = GoSgf.parse(text).root;
  assert.deepEqual(back.props, { C: ["a]b\\c:d"], AB: ["aa", "bb"] });
  // Map property maps are written in their order too.
  assert.equal(GoSgf.write(GoSgf.node(new Map([["W", ["a"]], ["B", ["b"]]]))), "(;W[a]B[b])\n");
  const fresh = GoSgf.node();
  assert.deepEqual(fresh, { props: {}, children: [] });
  assert.notEqual(GoSgf.node().props, fresh.props);
  assert.equal(GoSgf.LIMIT, 20000);
});
