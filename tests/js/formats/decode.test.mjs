import { test } from "node:test";
import assert from "node:assert/strict";
import { GoImport } from "../../../web/formats/import.js";
import { declaredCharset, declaredCharsetOf, fallbackEncoding, probeText } from "../../../web/formats/decode.js";
import { encodeLegacy, utf8, utf16 } from "./legacy-encode.mjs";

const JA = "囲碁名人";
const KO = "바둑 기보";
const concat = (...parts) => Uint8Array.from(parts.flatMap((p) => (typeof p === "string" ? [...utf8(p)] : [...p])));

test("decode: automatic and explicit choices", () => {
  const cases = [
    ["utf-8 without CA", utf8(`(;GN[${JA}])`), "a.sgf", "auto", `(;GN[${JA}])`],
    ["utf-8 byte-order mark dropped", concat([0xef, 0xbb, 0xbf], `(;GN[${JA}])`), "a.sgf", "auto", `(;GN[${JA}])`],
    ["CA names Shift_JIS", concat("(;CA[Shift_JIS]GN[", encodeLegacy("shift_jis", JA), "])"), "a.sgf", "auto",
      `(;CA[Shift_JIS]GN[${JA}])`],
    ["CA names EUC-KR", concat("(;CA[EUC-KR]PB[", encodeLegacy("euc-kr", KO), "])"), "", "auto", `(;CA[EUC-KR]PB[${KO}])`],
    ["CA label with spaces", concat("(;CA[ sjis ]C[", encodeLegacy("shift_jis", JA), "])"), "", "auto",
      `(;CA[ sjis ]C[${JA}])`],
    ["CA label after a letter is no charset", concat("(;XCA[latin1]C[", JA, "])"), "", "auto", `(;XCA[latin1]C[${JA}])`],
    ["UTF-16LE mark wins over CA", utf16(`(;CA[Shift_JIS]C[${JA}])`, false), "a.sgf", "auto", `(;CA[Shift_JIS]C[${JA}])`],
    ["UTF-16BE mark", utf16(`(;C[${KO}])`, true), "", "auto", `(;C[${KO}])`],
    ["fallback Shift_JIS", concat("(;C[", encodeLegacy("shift_jis", JA), "])"), "a.sgf", "auto", `(;C[${JA}])`],
    ["fallback EUC-KR by .gib", concat("\\[GAMENAME=", encodeLegacy("euc-kr", KO), "\\]"), "a.GIB", "auto",
      `\\[GAMENAME=${KO}\\]`],
    ["fallback EUC-KR by .ngf", concat(encodeLegacy("euc-kr", KO), "\n19\n"), "x.ngf", "auto", `${KO}\n19\n`],
    ["fallback GB18030 by GIBOKIND", concat("\\[GIBOKIND=China\\]\n\\[GAMENAME=", encodeLegacy("gb18030", "围棋"), "\\]"),
      "a.gib", "auto", "\\[GIBOKIND=China\\]\n\\[GAMENAME=围棋\\]"],
    ["fallback GB18030 by a GI line", concat("x\nGI", encodeLegacy("gb18030", "围棋")), "a.ngf", "auto", "x\nGI围棋"],
    ["fallback Shift_JIS by .UGI", concat("[Header]\nTitle=", encodeLegacy("shift_jis", JA)), "a.UGI", "auto",
      `[Header]\nTitle=${JA}`],
    ["fallback Shift_JIS by Lang=SJIS", concat("lang=sjis\n", encodeLegacy("shift_jis", JA)), "a.gib", "auto",
      `lang=sjis\n${JA}`],
    ["explicit euc-jp", encodeLegacy("euc-jp", JA), "a.sgf", "euc-jp", JA],
    ["explicit gb18030", encodeLegacy("gb18030", "围棋"), "", "gb18030", "围棋"],
    ["explicit big5", encodeLegacy("big5", "圍棋"), "", "big5", "圍棋"],
    ["explicit label beats CA", concat("(;CA[UTF-8]C[", encodeLegacy("shift_jis", JA), "])"), "", "shift_jis",
      `(;CA[UTF-8]C[${JA}])`],
  ];
  for (const [label, bytes, name, encoding, expected] of cases) {
    assert.equal(GoImport.decode(bytes, name, encoding), expected, label);
  }
  // Plain ArrayBuffers and default arguments are accepted too.
  assert.equal(GoImport.decode(utf8("(;)").buffer), "(;)");
});

test("decode: strict failures and unknown labels", () => {
  const sjis = encodeLegacy("shift_jis", JA);
  assert.throws(() => GoImport.decode(sjis, "a.sgf", "utf-8"), /utf-8/);
  assert.throws(() => GoImport.decode(Uint8Array.of(0x81, 0x20), "", "shift_jis"), /shift_jis/);
  // A declared charset is used strictly: Shift_JIS bytes under CA[UTF-8] fail instead of falling back.
  assert.throws(() => GoImport.decode(concat("(;CA[UTF-8]C[", sjis, "])"), "a.sgf"), /utf-8/);
  // Odd-length UTF-16 is malformed.
  assert.throws(() => GoImport.decode(Uint8Array.of(0xff, 0xfe, 0x28), ""), /utf-16/);
  assert.throws(() => GoImport.decode(utf8("(;CA[klingon])"), "a.sgf"), { message: "未対応の文字コードです：klingon" });
  assert.throws(() => GoImport.decode(utf8("(;)"), "", "no-such-label"), /未対応の文字コードです/);
  // Shift_JIS bytes that are no valid EUC-KR fail when the name selects the Korean fallback.
  assert.throws(() => GoImport.decode(sjis, "a.ngf"), /euc-kr/);
  // Korean bytes in a file of another name fall back to Shift_JIS and do not read as Korean.
  assert.notEqual(GoImport.decode(encodeLegacy("euc-kr", KO), "a.sgf"), KO);
});

test("decode: UTF-16 without a byte-order mark", () => {
  const bare = (text, bigEndian) => utf16(text, bigEndian).subarray(2);
  // Japanese comments make the record mostly non-ASCII and put zero bytes on both sides now and then.
  const heavy = `(;GM[1]PB[${JA}]C[${JA.repeat(6)}\u3000${"一二三".repeat(4)}];B[pd]C[${JA}])`;
  for (const [label, text, bigEndian] of [
    ["little-endian", `(;C[${JA}])`, false],
    ["big-endian", `(;C[${KO}])`, true],
    ["little-endian, mostly Japanese", heavy, false],
    ["big-endian, mostly Japanese", heavy, true],
  ]) {
    assert.equal(GoImport.decode(bare(text, bigEndian), "a.sgf"), text, label);
  }
  const mark = { message: "UTF-16の棋譜はバイト順マーク（BOM）付きで保存してください" };
  const odd = Uint8Array.from([...bare("(;C[x])", false), 0x0a]);
  // Halves of either order: the order cannot be told.
  const mixed = Uint8Array.from([...bare("(;C[ab", false), ...bare("cd])", true)]);
  for (const bytes of [odd, mixed]) assert.throws(() => GoImport.decode(bytes, "a.sgf"), mark);
  // Zero padding or a stray zero byte does not make a file UTF-16.
  assert.equal(GoImport.decode(concat("(;C[", JA, "])", new Uint8Array(64)), ""), `(;C[${JA}])` + "\0".repeat(64));
  assert.equal(GoImport.decode(concat("(;C[", encodeLegacy("shift_jis", JA), "]\0)"), ""), `(;C[${JA}]\0)`);
});

test("fallback encoding by name and content", () => {
  const cases = [
    ["", "a.sgf", "shift_jis"], ["", "", "shift_jis"], ["", "A.UGF", "shift_jis"], ["", "b.ugi", "shift_jis"],
    ["", "c.Gib", "euc-kr"], ["", "d.NGF", "euc-kr"], ["x LANG=SJIS", "d.ngf", "shift_jis"],
    ["GIBOKIND=China", "a.ugf", "gb18030"], ["a\r\nGIx", "a.ugf", "gb18030"], ["a GIx", "a.gib", "euc-kr"],
  ];
  for (const [probe, name, expected] of cases) assert.equal(fallbackEncoding(probe, name), expected, `${probe} ${name}`);
});

test("decode: declared charset labels as files spell them", () => {
  const latin = Uint8Array.of(...utf8("(;CA[ISO8859_1]C["), 0xe9, ...utf8("])"));
  const cases = [
    ["ISO8859_1", latin, "(;CA[ISO8859_1]C[é])"],
    ["EUC_KR", concat("(;CA[EUC_KR]PB[", encodeLegacy("euc-kr", KO), "])"), `(;CA[EUC_KR]PB[${KO}])`],
    ["ShiftJIS", concat("(;CA[ShiftJIS]C[", encodeLegacy("shift_jis", JA), "])"), `(;CA[ShiftJIS]C[${JA}])`],
    ["Shift_JIS kept as written", concat("(;CA[Shift_JIS]C[", encodeLegacy("shift_jis", JA), "])"), `(;CA[Shift_JIS]C[${JA}])`],
  ];
  for (const [label, bytes, expected] of cases) assert.equal(GoImport.decode(bytes, "a.sgf"), expected, label);
  assert.throws(() => GoImport.decode(utf8("(;CA[ISO_8859_99])"), "a.sgf"), { message: "未対応の文字コードです：ISO_8859_99" });
});

test("decode: the charset probe reads texts full of unclosed CA[ in one pass", { timeout: 10000 }, () => {
  // Each opening used to rescan the rest of the text: this many took minutes.
  const cases = [
    ["CA[".repeat(300000), "shift_jis"],
    // Openings after a letter, and empty ones, are passed over until a real one comes.
    ["(;C[" + "xCA[".repeat(1000) + "])CA[latin1]", "(;C[" + "xCA[".repeat(1000) + "])CA[latin1]"],
    ["CA[]".repeat(1000) + "CA[UTF-8]", "CA[]".repeat(1000) + "CA[UTF-8]"],
  ];
  for (const [text, expected] of cases) {
    const decoded = GoImport.decode(utf8(text), "a.sgf");
    if (expected === "shift_jis") assert.equal(decoded.length, text.length);
    else assert.equal(decoded, expected);
  }
});

test("decode: the charset label is found in the bytes as in their one-byte text", () => {
  const pieces = ["CA[", "xCA[", "_CA[", "]", "UTF-8", "é", "\x80", "\x9f", "\xc3", "C", "A[", "[", " "];
  let seed = 3;
  const pick = () => pieces[(seed = (seed * 1103515245 + 12345) & 0x7fffffff) % pieces.length];
  for (let i = 0; i < 2000; i++) {
    const bytes = Uint8Array.from(Array.from({ length: 1 + (i % 12) }, pick).join(""), (c) => c.charCodeAt(0) & 0xff);
    assert.equal(declaredCharsetOf(bytes), declaredCharset(probeText(bytes)));
  }
});
