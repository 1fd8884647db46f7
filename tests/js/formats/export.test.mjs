import { test } from "node:test";
import assert from "node:assert/strict";
import { GoSgf } from "../../../web/core/sgf.js";
import { GoExport } from "../../../web/formats/export.js";

const tree = (text) => GoSgf.parse(text).root;
const text = (root) => GoSgf.write(root).trimEnd();

test("hasRecord: moves, setup stones and markup count; information does not", () => {
  const cases = [
    ["(;AB[dd])", true, true],
    ["(;GN[x]C[comment]PB[a]GC[g])", false, false],
    ["(;;B[])", true, true],
    ["(;AE[aa]PL[W]XVNCAPB[3]XVNTEXT[aa])", false, false],
    ["(;LB[]TR[])", false, false],
    ["(;TR[][aa])", true, true],
    ["(;C[x](;C[main])(;W[aa]))", true, false],
    ["(;(;C[main];N[n])(;C[v](;LN[aa:bb])))", true, false],
    ["(;(;C[main];DD[aa:bb])(;W[aa]))", true, true],
  ];
  for (const [sgf, whole, main] of cases) {
    assert.equal(GoExport.hasRecord(tree(sgf)), whole, sgf);
    assert.equal(GoExport.hasRecord(tree(sgf), true), main, `${sgf} main`);
  }
});

test("mainOnly keeps the first line; clean drops C, GC and N everywhere", () => {
  const source = tree("(;GM[1]CA[Shift_JIS]GN[g]GC[info]C[root]PB[b]PW[w]XVNCAPB[2]AB[aa]" +
    ";B[bb]C[one]N[name]TR[cc](;W[cc]C[two]LB[dd:x];B[dd])(;W[ee]C[var]))");
  const before = text(source);
  assert.equal(text(GoExport.mainOnly(source)),
    "(;GM[1]CA[UTF-8]GN[g]GC[info]C[root]PB[b]PW[w]XVNCAPB[2]AB[aa];B[bb]C[one]N[name]TR[cc];W[cc]C[two]LB[dd:x];B[dd])");
  const clean = GoExport.mainOnly(source, true);
  assert.equal(text(clean), "(;GM[1]CA[UTF-8]GN[g]PB[b]PW[w]XVNCAPB[2]AB[aa];B[bb]TR[cc];W[cc]LB[dd:x];B[dd])");
  clean.props.AB.push("zz");
  assert.equal(text(source), before, "the input is not changed");
  // Without CA the root gets one.
  assert.deepEqual(GoExport.mainOnly(tree("(;;B[aa])")).props, { CA: ["UTF-8"] });
});

test("mainLineText reads an exported record and refuses one whose main line is empty", () => {
  assert.equal(GoExport.mainLineText("(;C[c](;B[aa]C[x])(;W[bb]))\n", true), "(;CA[UTF-8];B[aa])\n");
  assert.throws(() => GoExport.mainLineText("(;C[c](;C[x])(;W[bb]))"), { message: "保存する棋譜がありません。" });
});

test("rotated maps every point-valued property into the displayed orientation", () => {
  const keys = ["AB", "AW", "AE", "TR", "SQ", "CR", "MA", "SL", "DD", "VW", "TB", "TW", "XVNTEXT"];
  const source = GoSgf.node(Object.fromEntries(keys.map((key) => [key, ["ab", "aa:bb"]])));
  Object.assign(source.props, {
    LB: ["aa:A: b", "ab", "tt:x"], AR: ["aa:bb"], LN: ["ab:ss"], C: ["aa"], GN: ["ab"], XVNPENDING: ["aa"],
  });
  source.children.push(GoSgf.node({ B: ["aa"] }), GoSgf.node({ W: [""] }));
  source.children[0].children.push(GoSgf.node({ W: ["tt"] }));
  const before = text(source);
  const turned = GoExport.rotated(source, 19, 1);
  for (const key of keys) assert.deepEqual(turned.props[key], ["ra", "ra:sb"], key);
  assert.deepEqual(turned.props.LB, ["sa:A: b", "ab", "tt:x"]);
  assert.deepEqual(turned.props.AR, ["sa:rb"]);
  assert.deepEqual(turned.props.LN, ["ra:as"]);
  assert.deepEqual([turned.props.C, turned.props.GN, turned.props.XVNPENDING], [["aa"], ["ab"], ["aa"]]);
  assert.deepEqual(Object.keys(turned.props), Object.keys(source.props));
  assert.deepEqual(turned.children.map((c) => c.props), [{ B: ["sa"] }, { W: [""] }]);
  assert.deepEqual(turned.children[0].children[0].props, { W: ["tt"] });
  assert.equal(text(source), before, "the input is not changed");
});

test("rotated: turns, mirror and board size", () => {
  const one = (value, size, turns, mirror, key = "B") => GoExport.rotated(GoSgf.node({ [key]: [value] }), size, turns, mirror).props[key][0];
  const cases = [
    ["aa", 19, 0, false, "aa"], ["aa", 19, 1, false, "sa"], ["aa", 19, 2, false, "ss"], ["aa", 19, 3, false, "as"],
    ["aa", 19, -1, false, "as"], ["aa", 19, 5, false, "sa"], ["aa", 19, 0, true, "sa"], ["aa", 19, 1, true, "ss"],
    ["cb", 9, 1, false, "hc"], ["ia", 9, 1, false, "ii"], ["ja", 9, 1, false, "ja"], ["ss", 9, 2, false, "ss"],
    ["Aa", 19, 1, false, "Aa"], ["aab", 19, 1, false, "aab"],
  ];
  for (const [value, size, turns, mirror, expected] of cases) {
    assert.equal(one(value, size, turns, mirror), expected, `${value} ${size} ${turns} ${mirror}`);
  }
  assert.equal(one("aa:zz", 19, 1, false, "TR"), "aa:zz", "a rectangle with a corner off the board stays");
  // A free text label and its flag move together.
  const label = GoExport.rotated(GoSgf.node({ LB: ["cd:本"], XVNTEXT: ["cd"] }), 13, 3, true).props;
  assert.equal(label.LB[0], label.XVNTEXT[0] + ":本");
});

test("rotated rectangles stay valid and cover the mapped points", () => {
  const n = 5;
  const L = "abcde";
  const cover = (value) => {
    const [a, b] = value.split(":");
    const out = [];
    for (let c = L.indexOf(a[0]); c <= L.indexOf(b[0]); c++) {
      for (let r = L.indexOf(a[1]); r <= L.indexOf(b[1]); r++) out.push(L[c] + L[r]);
    }
    return out;
  };
  for (const rect of ["aa:bc", "bd:ee", "cc:cc", "ab:da"]) {
    for (const mirror of [false, true]) {
      for (let turns = 0; turns < 4; turns++) {
        const mapped = GoExport.rotated(GoSgf.node({ DD: [rect] }), n, turns, mirror).props.DD[0];
        const points = GoExport.rotated(GoSgf.node({ AB: cover(rect.split(":").sort().join(":")) }), n, turns, mirror).props.AB;
        const [a, b] = mapped.split(":");
        assert.ok(a[0] <= b[0] && a[1] <= b[1], `${rect} ${turns} ${mirror}: ${mapped}`);
        if (rect !== "ab:da") assert.deepEqual(cover(mapped).sort(), points.slice().sort(), `${rect} ${turns} ${mirror}`);
      }
    }
  }
});
