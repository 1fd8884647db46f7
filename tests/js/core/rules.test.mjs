import { test } from "node:test";
import assert from "node:assert/strict";
import { GoRules } from "../../../web/core/rules.js";

const { EMPTY, BLACK, WHITE } = GoRules;

/** A 9-line (or `size`) position with setup stones, built through apply. */
function board(props, size = 9) {
  return GoRules.apply(GoRules.position(size), props, false);
}
const at = (pos, value) => pos.board[GoRules.coordinate(value, pos.size)];
const pt = (value, size = 9) => GoRules.coordinate(value, size);
const throwsMessage = (fn, message) => assert.throws(fn, (e) => e instanceof Error && e.message === message);

test("position: sizes, empty board, refused sizes", () => {
  const p = GoRules.position();
  assert.equal(p.size, 19);
  assert.equal(p.board.length, 361);
  assert.ok(p.board.every((c) => c === EMPTY));
  assert.deepEqual([p.turn, p.captures, p.ko, p.move, p.last], [BLACK, [0, 0, 0], null, 0, null]);
  for (const size of [3, 20, 9.5, "9", null]) {
    throwsMessage(() => GoRules.position(size), "碁盤は4～19路で指定してください。");
  }
  assert.equal(GoRules.position(4).board.length, 16);
});

test("other, neighbors and group", () => {
  assert.equal(GoRules.other(BLACK), WHITE);
  assert.equal(GoRules.other(WHITE), BLACK);
  assert.equal(GoRules.other(0), BLACK);
  assert.deepEqual(GoRules.neighbors(0, 9), [1, 9]);
  assert.deepEqual(GoRules.neighbors(10, 9), [9, 11, 1, 19]);
  assert.deepEqual(GoRules.neighbors(80, 9), [79, 71]);
  const p = board({ AB: ["aa", "ba", "bb"], AW: ["ab"] });
  const g = GoRules.group(p.board, 0, 9);
  assert.deepEqual([...g.stones].sort((a, b) => a - b), [0, 1, 10]);
  assert.deepEqual([...g.liberties].sort((a, b) => a - b), [2, 11, 19]);
  const empty = GoRules.group(p.board, 40, 9);
  assert.equal(empty.stones.size + empty.liberties.size, 0);
});

test("captures, suicide and refused moves leave the input unchanged", () => {
  // Single stone and multi-stone suicide; a capturing move into no liberties is legal.
  const cases = [
    { name: "corner suicide", props: { AW: ["ba", "ab"] }, move: "aa", error: "自殺手になるため打てません。" },
    { name: "two-stone suicide", props: { AB: ["aa"], AW: ["ca", "bb", "ab"] }, move: "ba", error: "自殺手になるため打てません。" },
    { name: "occupied", props: { AW: ["ee"] }, move: "ee", error: "石のある場所には打てません。" },
    { name: "capture instead of suicide", props: { AW: ["ba", "ab"], AB: ["ca", "bb", "ac"] }, move: "aa", captured: 2 },
    { name: "chain touched from two sides", props: { AW: ["aa", "ba", "ab"], AB: ["ca", "ac"] }, move: "bb", captured: 3 },
  ];
  for (const c of cases) {
    const before = board(c.props);
    const snapshot = GoRules.copy(before);
    if (c.error) {
      throwsMessage(() => GoRules.play(before, pt(c.move)), c.error);
      assert.deepEqual(before, snapshot, c.name);
    } else {
      const after = GoRules.play(before, pt(c.move));
      assert.equal(after.captures[BLACK], c.captured, c.name);
      assert.equal(after.board.filter((x) => x === WHITE).length, 0, c.name);
      assert.deepEqual(before, snapshot, c.name);
    }
  }
  const p = GoRules.position(9);
  throwsMessage(() => GoRules.play(p, 81), "盤外には打てません。");
  throwsMessage(() => GoRules.play(p, -1), "盤外には打てません。");
  throwsMessage(() => GoRules.play(p, 1.5), "盤外には打てません。");
  throwsMessage(() => GoRules.play(p, "3"), "盤外には打てません。");
  throwsMessage(() => GoRules.play(p, 3, 0), "手番が正しくありません。");
  throwsMessage(() => GoRules.play(p, 3, 3), "手番が正しくありません。");
});

test("move bookkeeping: any colour may move, turn follows the mover, pass clears ko", () => {
  let p = GoRules.play(GoRules.position(9), 40, WHITE);
  assert.equal(p.turn, BLACK);
  assert.deepEqual(p.last, { point: 40, color: WHITE });
  assert.equal(p.move, 1);
  assert.equal(p.ko, null, "nothing taken: no board to guard");
  p = GoRules.play(p, null);
  assert.deepEqual([p.turn, p.ko, p.move, p.last], [WHITE, null, 2, { point: null, color: BLACK }]);
});

test("ko: immediate recapture refused, legal after an exchange or a pass; snapback is not ko", () => {
  // . B W .
  // B W . W
  // . B W .
  const start = board({ AB: ["ba", "ab", "bc"], AW: ["ca", "bb", "db", "cc"] });
  const taken = GoRules.play(start, pt("cb"), BLACK);
  assert.equal(taken.captures[BLACK], 1);
  assert.equal(at(taken, "bb"), EMPTY);
  assert.equal(taken.ko, start.board.join(""), "one stone taken: the board before is guarded");
  const snapshot = GoRules.copy(taken);
  throwsMessage(() => GoRules.play(taken, pt("bb"), WHITE), "コウの取り返しです。他の手を挟んでください。");
  assert.deepEqual(taken, snapshot);

  const exchanged = GoRules.play(GoRules.play(taken, pt("ii"), WHITE), pt("hh"), BLACK);
  const back = GoRules.play(exchanged, pt("bb"), WHITE);
  assert.equal(back.captures[WHITE], 1);
  assert.equal(at(back, "cb"), EMPTY);

  const afterPass = GoRules.play(taken, null, WHITE);
  assert.equal(afterPass.ko, null);
  assert.equal(GoRules.play(afterPass, pt("bb"), WHITE).captures[WHITE], 1);

  // Snapback: White takes two stones with one stone that Black takes back at once.
  const snap = board({ AB: ["ba", "ca", "ab"], AW: ["bb", "cb", "da"] });
  const white = GoRules.play(snap, pt("aa"), WHITE);
  assert.equal(white.captures[WHITE], 2);
  const black = GoRules.play(white, pt("ba"), BLACK);
  assert.equal(black.captures[BLACK], 1);
  assert.equal(at(black, "aa"), EMPTY);
});

test("forcePlay overwrites without counting, keeps a chain without liberties, counts real captures", () => {
  const p = board({ AW: ["aa", "ba", "ab"] });
  const f = GoRules.forcePlay(p, pt("aa"), BLACK);
  assert.equal(at(f, "aa"), BLACK);
  assert.deepEqual(f.captures, [0, 0, 0]);
  assert.deepEqual([f.turn, f.move, f.last], [WHITE, 1, { point: 0, color: BLACK }]);
  assert.equal(at(p, "aa"), WHITE, "input unchanged");

  // Overwriting a White stone also captures the adjacent White stone left without liberties.
  const q = board({ AW: ["aa", "ba"], AB: ["ca", "bb", "ab"] });
  const g = GoRules.forcePlay(q, pt("aa"), BLACK);
  assert.equal(at(g, "ba"), EMPTY);
  assert.equal(g.captures[BLACK], 1);

  // Ko is not checked, and it is set to the board before the move.
  const taken = GoRules.play(board({ AB: ["ba", "ab", "bc"], AW: ["ca", "bb", "db", "cc"] }), pt("cb"), BLACK);
  const forced = GoRules.forcePlay(taken, pt("bb"), WHITE);
  assert.equal(forced.ko.length, 81);
  assert.equal(GoRules.forcePlay(taken, null, WHITE).ko, null);
  for (const [point, color] of [[81, BLACK], [-1, BLACK], [2.5, BLACK], [3, 0], [3, 3]]) {
    throwsMessage(() => GoRules.forcePlay(taken, point, color), "着手の指定が正しくありません。");
  }
});

test("coordinate, encode and expanded", () => {
  assert.equal(GoRules.coordinate("tt", 19, true), null);
  assert.equal(GoRules.coordinate("", 9, true), null);
  assert.equal(GoRules.coordinate("ba", 19), 1);
  assert.equal(GoRules.coordinate("ab", 19), 19);
  assert.equal(GoRules.encode(20, 19), "bb");
  assert.equal(GoRules.encode(null, 19), "");
  for (let p = 0; p < 81; p++) assert.equal(GoRules.coordinate(GoRules.encode(p, 9), 9), p);
  const errors = [
    [() => GoRules.coordinate("tt", 19), "SGFの座標が正しくありません：tt"],
    [() => GoRules.coordinate("", 19), "SGFの座標が正しくありません："],
    [() => GoRules.coordinate("Aa", 19), "SGFの座標が正しくありません：Aa"],
    [() => GoRules.coordinate("abcdefghijklmnopqrstuvwxyz", 19), "SGFの座標が正しくありません：abcdefghijklmnopqrst"],
    [() => GoRules.coordinate("ss", 9), "SGFに盤外の座標があります：ss"],
    [() => GoRules.coordinate("aj", 9, true), "SGFに盤外の座標があります：aj"],
    [() => GoRules.expanded(["bb:aa"], 19), "SGFの範囲指定が逆順です。"],
    [() => GoRules.expanded(["ba:ab"], 19), "SGFの範囲指定が逆順です。"],
    [() => GoRules.expanded(["aa:bb:cc"], 19), "SGFの範囲指定が正しくありません。"],
    [() => GoRules.expanded([""], 19), "SGFの座標が正しくありません："],
  ];
  for (const [fn, message] of errors) throwsMessage(fn, message);
  assert.deepEqual(GoRules.expanded(["aa:bb"], 19), [0, 1, 19, 20]);
  assert.deepEqual(GoRules.expanded(["cc", "aa:aa", "cc"], 19), [40, 0, 40]);
  assert.deepEqual(GoRules.expanded(undefined, 19), []);
});

test("apply: node properties and their messages", () => {
  const root = (props) => GoRules.apply(GoRules.position(19), props, true);
  assert.equal(root({ HA: ["2"], AB: ["dd", "pp"] }).turn, WHITE);
  assert.equal(root({ HA: ["1"] }).turn, BLACK);
  assert.equal(root({ HA: ["2"], PL: ["B"] }).turn, BLACK);
  assert.equal(GoRules.apply(GoRules.position(19), { HA: ["2"] }).turn, BLACK, "HA only on the root");
  const moved = GoRules.apply(GoRules.position(19), { B: ["dd"], PL: ["B"] });
  assert.deepEqual([moved.turn, moved.move], [BLACK, 1]);
  assert.deepEqual(root({ XVNCAPB: ["5"], XVNCAPW: ["3"] }).captures, [0, 3, 5]);
  assert.deepEqual(root({ XVNCAPB: ["05"] }).captures, [0, 0, 5]);
  assert.deepEqual(GoRules.apply(GoRules.position(19), { XVNCAPB: ["x"] }).captures, [0, 0, 0]);
  assert.equal(GoRules.apply(GoRules.position(9), { W: ["tt"] }).last.point, null);
  assert.equal(GoRules.apply(GoRules.position(9), { B: [""] }).turn, WHITE);

  // Setup overwrites without captures and clears ko and last move; turn and count stay.
  const played = GoRules.play(board({ AW: ["aa"] }), pt("ee"), BLACK);
  const set = GoRules.apply(played, { AB: ["aa"], AE: ["ee"] });
  assert.deepEqual([at(set, "aa"), at(set, "ee"), set.captures, set.ko, set.last, set.turn, set.move],
    [BLACK, EMPTY, [0, 0, 0], null, null, WHITE, 1]);

  const errors = [
    [{ XVNCAPB: ["-1"] }, "取られた石の数が不正です。"],
    [{ XVNCAPB: ["1.5"] }, "取られた石の数が不正です。"],
    [{ XVNCAPW: ["10000"] }, "取られた石の数が不正です。"],
    [{ XVNCAPW: ["1", "2"] }, "取られた石の数が不正です。"],
    [{ B: ["aa"], W: ["bb"] }, "同じ局面に黒と白の着手があります。"],
    [{ AB: ["aa"], W: ["bb"] }, "配置石と着手が同じSGFノードにあります。"],
    [{ AB: ["aa"], AW: ["aa"] }, "同じ交点に重複した配置指定があります。"],
    [{ AB: ["aa:bb", "ba"] }, "同じ交点に重複した配置指定があります。"],
    [{ B: ["aa", "bb"] }, "1手に複数の着手座標があります。"],
    [{ PL: ["b"] }, "SGFの手番指定が正しくありません。"],
    [{ B: ["zz"] }, "SGFの座標が正しくありません：zz"],
    [{ AW: ["aa"], B: [] , W: ["aa"] }, "配置石と着手が同じSGFノードにあります。"],
  ];
  const start = GoRules.position(19);
  const snapshot = GoRules.copy(start);
  for (const [props, message] of errors) throwsMessage(() => GoRules.apply(start, props, true), message);
  throwsMessage(() => GoRules.apply(GoRules.apply(start, { AB: ["aa"] }), { B: ["aa"] }), "石のある場所には打てません。");
  assert.deepEqual(start, snapshot);
  // Property maps may also be Maps.
  assert.equal(GoRules.apply(start, new Map([["B", ["aa"]]])).board[0], BLACK);
});

test("copy is independent and shares nothing mutable", () => {
  const p = GoRules.play(GoRules.position(9), 0);
  const c = GoRules.copy(p);
  assert.deepEqual(c, p);
  c.board[5] = WHITE;
  c.captures[1] = 9;
  c.last.point = 7;
  assert.deepEqual([p.board[5], p.captures[1], p.last.point], [EMPTY, 0, 0]);
  // A plain array board is accepted as input.
  const fromArray = GoRules.play({ ...p, board: Array.from(p.board) }, 1, WHITE);
  assert.equal(fromArray.board[1], WHITE);
});

test("apply refuses a repeated setup point as soon as it comes", () => {
  const apply = (props) => () => GoRules.apply(GoRules.position(19), props);
  const twice = { message: "同じ交点に重複した配置指定があります。" };
  // The value after the repeat is never read: a whole-board rectangle named again fails at its first point.
  assert.throws(apply({ AB: ["aa:ss", "aa:ss", "zz"] }), twice);
  assert.throws(apply({ AB: Array(50000).fill("aa:ss") }), twice);
  assert.throws(apply({ AE: ["cc"], AW: ["aa:dd"] }), twice);
  assert.throws(apply({ AB: ["aa:bb", "zz"] }), { message: "SGFの座標が正しくありません：zz" });
  const board = GoRules.apply(GoRules.position(9), { AB: ["aa:ii"] }).board;
  assert.ok(board.every((c) => c === GoRules.BLACK));
});
