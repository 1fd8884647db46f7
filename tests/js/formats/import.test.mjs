import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { GoSgf } from "../../../web/core/sgf.js";
import { GoImport, TextLines } from "../../../web/formats/import.js";
import { handicapPoints, recordBuilder } from "../../../web/formats/record-builder.js";
import { ngfResult } from "../../../web/formats/ngf.js";

const fixture = (name) => fs.readFileSync(new URL(`../../fixtures/formats/${name}`, import.meta.url));
const load = (name) => GoImport.parse(GoImport.decode(fixture(name), name, name.includes("sjis") ? "shift_jis" : "auto"));
const sgf = (result) => GoSgf.write(result.root).trimEnd();
const HEAD = (n, km = "0") => `(;GM[1]FF[4]CA[UTF-8]AP[VennorEditor:0.4.0]SZ[${n}]KM[${km}]`;

test("fixtures of every format convert to the expected SGF", () => {
  const cases = [
    ["sample-sjis.ngf", 19, 6,
      HEAD(19, "6.5") + "GN[名人戦 第一局]PW[山田]WR[九段]PB[鈴木一郎]BR[8d]DT[2024-03-15]RE[W+R]" +
      ";B[dd];W[pp];B[pd];W[];B[])"],
    ["old.ngf", 9, 3,
      HEAD(9, "5.5") + "GN[古い対局]PW[白]WR[五段]PB[黒]BR[三段]DT[1999-01-02]" +
      "GC[古い対局\n白 五段\n黒 三段\nx\nx\n19990102\n9\n0\nx\n5.5];B[dd];W[ff])"],
    ["sample.ugf", 9, 4,
      HEAD(9, "6.5") + "GN[王座戦]PC[東京]RU[日本]PB[黒川]BR[5d]PW[白石]WR[7d]DT[2024-03-15]RE[B+3.5]" +
      "AB[ai]AW[ii]C[root note];B[cg]C[first line\n  second line];W[gc];B[])"],
    ["review.ugi", 9, 6,
      HEAD(9, "0.5") + "HA[2]AB[cc][gg]C[root]PL[W];W[ee];B[cg]C[main](;W[])(;W[gc]C[branch];B[hh]))"],
    ["sample.gib", 19, 3,
      HEAD(19, "6.5") + "PB[黒 (5D)]PW[白 (6D)]GN[本因坊戦]DT[2003- 9-27]RE[B+3.5]HA[3]AB[pd][dp][dd]PL[W]" +
      ";W[qq];B[cc])"],
  ];
  for (const [name, size, count, expected] of cases) {
    const result = load(name);
    assert.equal(sgf(result), expected, name);
    assert.equal(result.size, size, name);
    assert.equal(result.count, count, name);
  }
});

test("format detection looks at the whole text, in a fixed order", () => {
  // SGF and MGT text go to the SGF reader unchanged: CA is kept.
  assert.equal(sgf(GoImport.parse("\uFEFF \n ( ;CA[Shift_JIS]SZ[9])", "a.mgt")), "(;CA[Shift_JIS]SZ[9])");
  const detected = [
    ["NGF below other lines", "x\n9\n\n\n\n\n\n\n\n\n\nPMAABEE", "(;B[dd])"],
    ["UGF header in any case, after white space", "note\n  [HEADER]\nSize=9\n[data]\nCC,B1,1", "(;B[cg])"],
    ["UGF wins over NGF", "PMAABEE\n[Header]\nSize=9\n[Data]\nCC,W1,1", "(;W[cg])"],
    ["GIB by \\HS", " \\HS\nSTO 0 1 1 3 3", "(;B[dd])"],
    ["GIB by GIBOKIND", "\\[GIBOKIND=Japan\\]\nSTO 0 1 2 3 3", "(;W[dd])"],
    ["GIB by STO alone", "STO\t0 1 1 18 0", "(;B[sa])"],
    ["pasted text with CR LF", "[Header]\r\nSize=9\r\nCoordinateType=UGF\r\n[Data]\r\nAA,B1,1\r\n", "(;B[aa])"],
    // A first line starting with "GI" does not make the file an older NGF by itself.
    ["UGF whose first line starts with GI", "GIVEN BY A CLUB\n[Header]\nSize=9\n[Data]\nCC,B1,1", "(;B[cg])"],
    ["GIB whose first line starts with GI", "GIB export\n\\HS\nSTO 0 1 1 3 3", "(;B[dd])"],
    ["older NGF header", "GIold\nGIw\nGIb\nGI\nGI\nGI\nGI9\nGI0\nGI\nGI6.5\nPMAABEE", "(;B[dd])"],
  ];
  for (const [label, text, moves] of detected) {
    const written = sgf(GoImport.parse(text));
    assert.ok(written.replace(/^\(;[^;]*/, "(").endsWith(moves.slice(1)), `${label}: ${written}`);
  }
  for (const text of ["", "hello", "PM short", "(B[aa])", "\\HX", "STOP 1 2", "GI header alone\nGI9"]) {
    assert.throws(() => GoImport.parse(text), { message: "対応形式はSGF・NGF・UGF・UGI・GIB・MGT（SGF形式）です" }, text);
  }
  // Prose before the game tree is skipped, and positions still count from the file's start.
  assert.equal(sgf(GoImport.parse("Here is the game record.\r\nEnjoy (really);\n\n(;SZ[9];B[cc])")), "(;SZ[9];B[cc])");
  assert.throws(() => GoImport.parse("(;SZ[9];B[cc]X"), { message: "X に値がありません（位置 15）" });
  assert.throws(() => GoImport.parse("Hi.\n(;SZ[9];B[cc]X"), { message: "X に値がありません（位置 19）" });
  // The SGF reader's own messages come through unchanged.
  assert.throws(() => GoImport.parse("(;SZ[20])"), { message: "対応する碁盤は4～19路の正方形です。" });
});

test("lines are cut as a split at line breaks would, and no format test reads past its line", () => {
  const split = (t) => {
    const lines = t.indexOf("\r") === -1 ? t.split("\n") : t.split(/\r?\n/);
    if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
    return lines;
  };
  for (const text of ["", "a", "a\n", "a\n\n", "\n", "a\r\nb", "a\r\r\nb\r", "a\rb\nc", "a\r\n", " \t a \u3000\n\ufeffb\u00a0\r\n \r\n"]) {
    const lines = new TextLines(text);
    assert.deepEqual([...lines], split(text), JSON.stringify(text));
    assert.deepEqual(lines.filter(() => true), split(text));
    assert.equal(lines.at(-1), split(text).at(-1));
    for (let i = 0; i < lines.length; i++) {
      const length = lines.trimmed(i);
      assert.equal(lines.source.slice(lines.start, lines.end), lines.at(i).trim());
      assert.equal(length, lines.at(i).trim().length);
    }
  }
  // The line break of CR LF is not white space of the line before it.
  for (const text of ["STO\r\n", "x\r\nPMab\r\nB", "PMa\r\nB\r\n"]) {
    assert.throws(() => GoImport.parse(text), { message: "対応形式はSGF・NGF・UGF・UGI・GIB・MGT（SGF形式）です" }, JSON.stringify(text));
  }
  // A lone CR is part of its line.
  assert.throws(() => GoImport.parse("STO\r\r\n"), (e) => !e.message.startsWith("対応形式"));
  assert.throws(() => GoImport.parse("x\r\nPM\rxB\r\n"), (e) => !e.message.startsWith("対応形式"));
});

test("handicap table", () => {
  const names = (n, h) => handicapPoints(n, h).map(([x, y]) => "abcdefghijklmnopqrs"[x] + "abcdefghijklmnopqrs"[y]).join(" ");
  const cases = [
    [19, 1, ""], [19, 0, ""], [19, 2, "pd dp"], [19, 3, "pd dp dd"], [19, 4, "pd dp dd pp"],
    [19, 5, "pd dp dd pp jj"], [19, 6, "pd dp dd pp dj pj"], [19, 7, "pd dp dd pp jj dj pj"],
    [19, 8, "pd dp dd pp dj pj jd jp"], [19, 9, "pd dp dd pp jj dj pj jd jp"],
    [13, 4, "jd dj dd jj"], [11, 5, "ic ci cc ii ff"], [7, 2, "ec ce"],
  ];
  for (const [n, h, expected] of cases) assert.equal(names(n, h), expected, `${n}/${h}`);
  for (const [n, h] of [[19, 10], [6, 2], [9, 2.5]]) {
    assert.throws(() => handicapPoints(n, h), { message: "この置碁の設定には対応していません" }, `${n}/${h}`);
  }
  assert.deepEqual(handicapPoints(6, 1), []);
});

test("NGF header rules: komi, handicap, date and result", () => {
  const ngf = (handicap, komi, date = "", result = "") =>
    GoImport.parse(["", "19", "", "", "", handicap, "", komi, date, "", result, "PMAABAA"].join("\n")).root.props;
  assert.deepEqual(ngf("0", "6").KM, ["6.5"]);
  assert.deepEqual(ngf("", "").KM, ["0.5"]);
  assert.deepEqual(ngf("0", "7.5").KM, ["7.5"]);
  const two = ngf("2", "0");
  assert.deepEqual([two.KM, two.HA, two.AB, two.PL], [["0"], ["2"], ["pd", "dp"], ["W"]]);
  assert.deepEqual(ngf("0", "-3").KM, ["-2.5"]);
  assert.deepEqual(ngf("0", "6", "2024031").DT, ["2024031"]);
  assert.deepEqual(ngf("0", "6", " 1999-1-2").DT, ["1999-1-"]);
  assert.equal(ngf("0", "6", "   ").DT, undefined);
  assert.equal(ngf("0", "6", "", "Jigo").RE, undefined);
  const results = [
    ["White win by resign", "W+R"], ["Black win 2.5", "B+2.5"], ["BLACK LOSE on time", "W+T"],
    ["white lose", "B+"], ["White wins by 12 points and a half", "W+12"], ["black win resign 3", "B+R"], ["draw", null],
  ];
  for (const [text, expected] of results) assert.equal(ngfResult(text), expected, text);
  // A player line of one token gives both name and rank.
  const one = GoImport.parse("\n9\nSolo\n  a  b  c  \n\n\n\n\n\n\n\nPMAABEE").root.props;
  assert.deepEqual([one.PW, one.WR, one.PB, one.BR], [["Solo"], ["Solo"], ["a"], ["c"]]);
});

test("UGF coordinate types and review nodes", () => {
  const ugf = (type, data) => GoImport.parse(`[Header]\nSize=9\nCoordinateType=${type}\n[Data]\n${data}`);
  assert.equal(sgf(ugf("igs", "AA,B1,1")), HEAD(9) + ";B[ai])");
  assert.equal(sgf(ugf("UGF", "AA,B1,1")), HEAD(9) + ";B[aa])");
  assert.equal(sgf(ugf("UGF", "YA,W,1\n--,B,2\nPASS,W,3\nZZ,B,4")), HEAD(9) + ";W[];B[];W[];B[])");
  // Moves come from the review section when it exists; setup stones still from the data lines.
  const review = ugf("UGF", "CC,W1,0\nDD,B1,1\n[ReviewNode]\nNODE,1,1,5,5");
  assert.equal(sgf(review), HEAD(9) + "AW[cc];B[ee])");
  // The example from the format notes: a variation block before the main continuation.
  const branch = GoImport.parse("[Header]\nSize=9\nCoordinateType=UGF\n[ReviewNode]\n" +
    "NODE,1,1,3,3\nNODE,2,2,4,4\nVARIATION\nNODE,3,1,5,5\nVARIATIONEND\nNODE,4,1,6,6");
  assert.equal(sgf(branch), HEAD(9) + ";B[cc];W[dd](;B[ff])(;B[ee]))");
  // Nested variations, and only the first stone after VARIATION is marked.
  const nested = GoImport.parse("[Header]\nSize=9\nCoordinateType=UGF\n[ReviewNode]\nNODE,1,1,1,1\n" +
    "VARIATION\nNODE,2,2,2,2\nVARIATION\nNODE,3,1,3,3\nVARIATIONEND\nNODE,4,1,4,4\nVARIATIONEND\n" +
    "VARIATION\nNODE,5,2,5,5\nVARIATIONEND\nNODE,6,2,6,6\n[ReviewComment]\n.Comment,5\nfive\n.Comment,4\n\n  \n");
  assert.equal(sgf(nested), HEAD(9) + ";B[aa](;W[ff])(;W[bb](;B[dd]C[])(;B[cc]))(;W[ee]C[five]))");
});

test("every importer message", () => {
  const ugf = (body) => `[Header]\nSize=9\n${body}`;
  const ngf = (size, handicap, komi, moves = "PMAABAA") => `\n${size}\n\n\n\n${handicap}\n\n${komi}\n\n\n\n${moves}`;
  const cases = [
    ["この置碁の設定には対応していません", ngf(19, 10, 0)],
    ["この置碁の設定には対応していません", ngf(6, 2, 0)],
    ["この置碁の設定には対応していません", "\\HS\nINI 0 1 12"],
    ["置石を含む旧式NGFはSGFへ変換してください", "GIa\nGI\nGI\nGI\nGI\nGI\nGI19\nGI2\nPMAABEE"],
    ["盤外または不正な座標です", ngf(19, 0, 0, "PMAABZZ")],
    ["盤外または不正な座標です", ngf(9, 0, 0, "PMAABLB")],
    ["盤外または不正な座標です", "STO 0 1 1 19 3"],
    ["盤外または不正な座標です", "STO 0 1 1 3"],
    ["盤外または不正な座標です", "STO 0 1 1 1.5 3"],
    ["盤外または不正な座標です", ugf("[Data]\nC3,B1,1")],
    ["盤外または不正な座標です", ugf("[Data]\nJA,B1,1")],
    ["盤外または不正な座標です", ugf("CoordinateType=UGF\n[ReviewNode]\nNODE,1,1,0,5")],
    ["このUGIは配信先情報です。棋譜本体を保存してください", "[Header]\nRedirectURL=http://example.invalid/a.ugi"],
    ["暗号化されたUGFには対応していません", ugf("Crypt=1,abc\n[Data]\nCC,B1,1")],
    ["未対応のUGF座標形式です", ugf("CoordinateType=SGF")],
    ["UGFの着手データが不正です", ugf("[Data]\nCC,X1,1")],
    ["UGFの着手データが不正です", ugf("[Data]\nCC")],
    ["置石の座標が不正です", ugf("[Data]\nTT,B1,0")],
    ["UGIの分岐が不正です", ugf("[ReviewNode]\nNODE,1,1,1,1\nVARIATIONEND")],
    ["UGIの石の色が不正です", ugf("[ReviewNode]\nNODE,1,3,1,1")],
    ["未対応のUGI編集情報です：MARK", ugf("[ReviewNode]\nMARK,1,1")],
    ["UGIの分岐が閉じていません", ugf("[ReviewNode]\nVARIATION\nNODE,1,1,1,1")],
    ["NGFのコミが不正です", ngf(19, 0, "6目半")],
    ["NGFの着手データが不正です", ngf(19, 0, 0, "PMAABcc")],
    ["NGFの着手データが不正です", ngf(19, 0, 0, "PMAABCC\nPMAAXCC")],
    ["このGIBのパス記録には対応していません。SGFへ変換してください", "\\HS\nSTO 0 1 1 3 3\nSKI 0 2"],
    ["GIBの石の色が不正です", "\\HS\nSTO 0 1 3 3 3"],
    ["対応する碁盤は4～19路の正方形です。", ngf(20, 0, 0, "PMAABCC")],
    ["対応する碁盤は4～19路の正方形です。", ugf("Size=3")],
  ];
  for (const [message, text] of cases) assert.throws(() => GoImport.parse(text), { message }, JSON.stringify(text));
  // Not a failure: a crypt header beginning "0," and a redirect that comes with the record itself.
  assert.equal(sgf(GoImport.parse(ugf("Crypt=0,\nCoordinateType=UGF\n[Data]\nCC,B1,1"))), HEAD(9) + ";B[cc])");
  assert.equal(sgf(GoImport.parse(ugf("RedirectURL=x\nCoordinateType=UGF\n[Data]\nCC,B1,1"))), HEAD(9) + ";B[cc])");
  // The colour check of the shared builder (no format can reach it with a bad colour).
  assert.throws(() => recordBuilder(9).move("E", 1, 1), { message: "石の色を読み取れません" });
});

test("GIB komi and result from the header values", () => {
  const gib = (info) => GoImport.parse(`\\HS\n\\[GAMEINFOMAIN=${info}\\]\nSTO 0 1 1 3 3`).root.props;
  const cases = [
    ["GONGJE:65,GRLT:1,ZIPSU:5", "6.5", "W+0.5"], ["DUM:0", "0", undefined], ["x,G75,y,GRLT:3", "7.5", "B+R"],
    ["GRLT:4", "0", "W+R"], ["GRLT:7", "0", "B+T"], ["GRLT:8", "0", "W+T"], ["GRLT:0", "0", "B+0"],
    ["GRLT:0,ZIPSU:35", "0", "B+3.5"], ["GRLT:9,ZIPSU:35", "0", undefined], ["GONGJE:,G55,", "5.5", undefined],
  ];
  for (const [info, km, re] of cases) {
    const props = gib(info);
    assert.deepEqual(props.KM, [km], info);
    assert.deepEqual(props.RE, re === undefined ? undefined : [re], info);
  }
});

test("move limits: the converter's count and the record's node count", () => {
  const gib = (moves) => "\\HS\n" + Array.from({ length: moves }, (_, i) => `STO 0 ${i} ${1 + (i % 2)} 19 19`).join("\n");
  assert.equal(GoImport.parse(gib(19999)).count, 20000);
  assert.throws(() => GoImport.parse(gib(20000)), /局面数が多すぎます（上限20,000）/);
  assert.throws(() => GoImport.parse(gib(20001)), { message: "手数が多すぎます" });
});

test("UGF setup stones: a whole board is read, a long file stops at the first repeated point", { timeout: 10000 }, () => {
  const file = (count, colour = (i) => (i % 2 ? "W" : "B")) => {
    const lines = ["[Header]", "Size=19", "CoordinateType=UGF", "[Data]"];
    for (let i = 0; i < count; i++) {
      lines.push(String.fromCharCode(65 + (i % 19), 65 + ((i / 19) % 19 | 0)) + "," + colour(i) + "1,0");
    }
    return lines.join("\n");
  };
  const { root } = GoImport.parse(file(361));
  assert.equal(root.props.AB.length + root.props.AW.length, 361);
  assert.deepEqual(root.props.AB.slice(0, 3), ["aa", "ca", "ea"]);
  assert.deepEqual(root.props.AW.slice(0, 2), ["ba", "da"]);
  // 90,000 setup lines used to take minutes (each stone copied the list); a repeat is refused at once.
  assert.throws(() => GoImport.parse(file(90000)), { message: "同じ交点に重複した配置指定があります。" });
  assert.throws(() => GoImport.parse(file(2).replace("BA,W1,0", "AA,W1,0")), { message: "同じ交点に重複した配置指定があります。" });
});
