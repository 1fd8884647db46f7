import { test } from "node:test";
import assert from "node:assert/strict";
import { GoSgf } from "../../../web/core/sgf.js";
import { RoveRecordState } from "../../../web/editor/record-state.js";
import { validate } from "../../../web/editor/session.js";
import {
  checkFileName, checkFileSize, checkPasteSize, saveName, utf8Length, serializedText, exportText, readRecovery,
  recoveryText, MAX_FILE_BYTES,
} from "../../../web/editor/record-rules.js";

const root = (text) => GoSgf.parse(text).root;

test("content policy: structure, zero komi and zero handicap count as nothing", () => {
  const cases = [
    ["(;GM[1]FF[4]CA[UTF-8]AP[x]SZ[19]KM[0])", false],
    ["(;GM[1]SZ[9]KM[ 0.0 ]HA[0])", false],
    ["(;GM[1]SZ[9]KM[6.5])", true],
    ["(;GM[1]SZ[9]KM[0][0])", true],
    ["(;GM[1]SZ[9]GN[  ])", false],
    ["(;GM[1]SZ[9]C[note])", true],
    ["(;GM[1]SZ[9]AB[aa])", true],
    ["(;GM[1]SZ[9];B[])", true],
  ];
  for (const [text, expected] of cases) assert.equal(RoveRecordState.hasContent(root(text)), expected, text);
  assert.equal(RoveRecordState.hasContent(null), false);
});

test("file names and sizes are checked before reading; save names end in .sgf", () => {
  for (const name of ["a.sgf", "B.NGF", "c.Ugf", "d.ugi", "e.gib", "f.MGT"]) assert.doesNotThrow(() => checkFileName(name));
  for (const name of ["a.txt", "sgf", "a.sgf.txt", ""]) {
    assert.throws(() => checkFileName(name), { message: "対応形式はSGF・NGF・UGF・UGI・GIB・MGTです" }, name);
  }
  assert.doesNotThrow(() => checkFileSize(MAX_FILE_BYTES));
  assert.throws(() => checkFileSize(MAX_FILE_BYTES + 1), { message: "棋譜ファイルは2MB以内にしてください" });
  assert.throws(() => checkFileSize(3_000_000), { message: "棋譜ファイルは2MB以内にしてください" });
  assert.equal(saveName("KIFU.NGF"), "KIFU.sgf");
  assert.equal(saveName("game.sgf"), "game.sgf");
  assert.equal(saveName("a.b.gib"), "a.b.sgf");
  assert.equal(saveName("notes.txt"), "notes.txt.sgf");
});

test("pasted text is measured in UTF-8 bytes", () => {
  assert.equal(utf8Length("aé碁😀"), 1 + 2 + 3 + 4);
  const kanji = "碁".repeat(Math.floor(MAX_FILE_BYTES / 3));
  assert.doesNotThrow(() => checkPasteSize(kanji));
  assert.throws(() => checkPasteSize(kanji + "碁"), { message: "棋譜は2MB以内にしてください" });
});

test("saving form declares UTF-8 and the komi without changing the open record", () => {
  const open = root("(;GM[1]FF[4]CA[Shift_JIS]SZ[9]PB[x];B[aa])");
  const before = GoSgf.write(open);
  const text = serializedText(open, 6.5);
  assert.match(text, /CA\[UTF-8\]/);
  assert.match(text, /KM\[6\.5\]/);
  assert.equal(GoSgf.write(open), before, "CA kept, KM still absent");
  const withKomi = root("(;GM[1]SZ[9]KM[7.5])");
  serializedText(withKomi, 0.5);
  assert.deepEqual(withKomi.props.KM, ["7.5"]);
  assert.equal(withKomi.props.CA, undefined);
});

test("the exported form turns every point as displayed", () => {
  const text = serializedText(root("(;GM[1]SZ[19]AB[aa:bb]LB[aa:x];B[aa];W[];B[tt])"), 0);
  const turned = GoSgf.parse(exportText(text, 19, 1, false)).root;
  assert.deepEqual(turned.props.AB, ["ra:sb"]);
  assert.deepEqual(turned.props.LB, ["sa:x"]);
  assert.deepEqual(turned.children[0].props.B, ["sa"]);
  assert.deepEqual(turned.children[0].children[0].props.W, [""]);
  assert.deepEqual(turned.children[0].children[0].children[0].props.B, ["tt"]);
  const mirrored = GoSgf.parse(exportText(text, 19, 0, true)).root;
  assert.deepEqual(mirrored.children[0].props.B, ["sa"]);
  assert.equal(exportText(text, 19, 0, false), text, "upright: unchanged");
});

function copy(overrides = {}, snap = {}) {
  return JSON.stringify({
    version: 1, time: 0, editing: true, input: "", comment: "", info: [["PB", "x"]],
    snapshot: { sgf: "(;GM[1]SZ[9];B[aa])", selected: [[0, 1]], index: 1, size: 9, name: "a.sgf", dirty: true, serial: 1, ...snap },
    ...overrides,
  });
}

test("a stored recovery copy is checked field by field before it is used", () => {
  const { copy: ok, parsed } = readRecovery(copy(), validate);
  assert.equal(ok.snapshot.name, "a.sgf");
  assert.equal(parsed.size, 9);
  const bad = [
    "not json", "null", copy({ version: 2 }), copy({ info: [["PB"]] }), copy({ info: [["PB", 1]] }), copy({ info: {} }),
    copy({}, { name: 3 }), copy({}, { index: -1 }), copy({}, { index: 1.5 }), copy({}, { selected: [[0, -1]] }),
    copy({}, { selected: [[0]] }), copy({}, { selected: null }), copy({}, { sgf: null }), copy({ snapshot: null }),
  ];
  for (const text of bad) assert.throws(() => readRecovery(text, validate), { message: "保存データが不正です" }, text);
  assert.throws(() => readRecovery(copy({}, { size: 19 }), validate), { message: "盤の大きさが一致しません" });
  assert.throws(() => readRecovery(copy({}, { sgf: "(;GM[1]SZ[9];B[aa];W[aa])" }), validate), /^Error: 2手付近：/);
  assert.throws(() => readRecovery(copy({}, { sgf: "(;GM[1]SZ[9]" }), validate));
  assert.throws(() => recoveryText({ input: "x".repeat(4 * 1024 * 1024) }), { message: "一時保存の上限を超えています" });
});
