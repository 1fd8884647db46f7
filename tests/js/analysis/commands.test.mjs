import { test } from "node:test";
import assert from "node:assert/strict";
import { RoveGTP } from "../../../web/analysis/gtp.js";

const { positionCommands, analyzeCommand, parseInfo } = RoveGTP;
const throwsMessage = (fn, message) => assert.throws(fn, (e) => e instanceof Error && e.message === message);
const query = (over = {}) => ({ boardXSize: 9, boardYSize: 9, rules: "japanese", komi: 6.5, moves: [], ...over });

test("position commands recreate the position in order and end with clear_cache", () => {
  const q = query({ moves: [["B", "C3"], ["W", "G7"]] });
  assert.deepEqual(positionCommands(q), [
    "boardsize 9", "clear_board", "kata-set-rules japanese", "komi 6.5", "play B C3", "play W G7", "clear_cache",
  ]);
  // White moved last, so Black is to move.
  assert.equal(analyzeCommand(q), "kata-analyze B 10 rootInfo true");
  assert.equal(analyzeCommand(query({ moves: [["B", "C3"]] })), "kata-analyze W 10 rootInfo true");
  for (const [komi, text] of [[7, "komi 7"], [-0.5, "komi -0.5"], [0, "komi 0"], [-0, "komi 0"]]) {
    assert.equal(positionCommands(query({ komi }))[3], text);
  }
});

test("initial stones: free handicap only for exactly the handicap count of Black stones", () => {
  const three = [["B", "C3"], ["B", "G7"], ["B", "G3"]];
  const cases = [
    [three, 3, "set_free_handicap C3 G7 G3"],
    [three, 0, "set_position B C3 B G7 B G3"],
    [three, 2, "set_position B C3 B G7 B G3"],
    [[["B", "C3"], ["B", "G7"], ["W", "G3"]], 3, "set_position B C3 B G7 W G3"],
  ];
  for (const [initialStones, initialHandicap, expected] of cases) {
    const commands = positionCommands(query({ initialStones, initialHandicap }));
    assert.equal(commands.filter((c) => c.startsWith("set_")).length, 1);
    assert.equal(commands[4], expected);
  }
});

test("side to analyse: opposite of the last move, else initialPlayer, else Black", () => {
  assert.equal(analyzeCommand(query({ moves: [["W", "pass"]] })), "kata-analyze B 10 rootInfo true");
  assert.equal(analyzeCommand(query({ initialPlayer: "W" })), "kata-analyze W 10 rootInfo true");
  assert.equal(analyzeCommand(query({ initialPlayer: undefined })), "kata-analyze B 10 rootInfo true");
});

test("region: every vertex outside it is avoided by the given player; a whole-board region adds nothing", () => {
  const all = [];
  for (let row = 13; row >= 1; row--) for (const c of "ABCDEFGHJKLMN") all.push(c + row);
  const region = all.filter((v) => v !== "A13").map((v) => v.toLowerCase()).concat("pass");
  const q = query({ boardXSize: 13, boardYSize: 13, allowMoves: [{ player: "B", moves: region }, { player: "W", moves: region }] });
  assert.equal(analyzeCommand(q), "kata-analyze B 10 rootInfo true avoid B A13 1000000 avoid W A13 1000000");
  const whole = query({ boardXSize: 13, boardYSize: 13, allowMoves: [{ player: "B", moves: all }] });
  assert.equal(analyzeCommand(whole), "kata-analyze B 10 rootInfo true");
  // Rows from the top down, columns left to right.
  const corner = query({ allowMoves: [{ player: "W", moves: ["A1", "B1", "A2", "B2"] }] });
  const avoid = analyzeCommand(corner).split(" ")[7].split(",");
  assert.deepEqual([avoid[0], avoid[1], avoid.at(-1), avoid.length], ["A9", "B9", "J1", 77]);
});

test("refused queries carry their messages", () => {
  const cases = [
    [query({ boardXSize: 9, boardYSize: 13 }), "GTPでは正方形の盤面を指定してください。"],
    [query({ boardXSize: 26, boardYSize: 26 }), "GTPでは正方形の盤面を指定してください。"],
    [query({ boardXSize: 1, boardYSize: 1 }), "GTPでは正方形の盤面を指定してください。"],
    [query({ rules: "aga" }), "ルール・コミが不正です"],
    [query({ komi: NaN }), "ルール・コミが不正です"],
    [query({ komi: "6.5" }), "ルール・コミが不正です"],
    [query({ moves: [["B", "I5"]] }), "着点が不正です"],
    [query({ moves: [["B", "C100"]] }), "着点が不正です"],
    [query({ moves: [["B", "C3; quit"]] }), "着点が不正です"],
    [query({ initialStones: [["X", "C3"]] }), "手番が不正です"],
  ];
  for (const [q, message] of cases) throwsMessage(() => positionCommands(q), message);
  throwsMessage(() => analyzeCommand(query({ allowMoves: [{ player: "b", moves: [] }] })), "領域の手番が不正です");
  // Boards of 2 and 25 lines can be written; vertices are checked by shape, any case.
  assert.equal(positionCommands(query({ boardXSize: 25, boardYSize: 25, moves: [["B", "z25"]] }))[4], "play B z25");
  assert.equal(positionCommands(query({ boardXSize: 2, boardYSize: 2 }))[0], "boardsize 2");
});

// A line as KataGo prints it (two candidates, the root summary).
const LINE =
  "info move D4 visits 120 edgeVisits 120 utility 0.1 winrate 0.55 scoreMean 1.2 scoreStdev 20 scoreLead 1.5 " +
  "scoreSelfplay 1.7 prior 0.2 lcb 0.53 utilityLcb 0.05 weight 120 order 1 pv D4 Q16 D16 " +
  "info move Q16 visits 300 edgeVisits 300 utility 0.2 winrate 0.6 scoreMean 2 scoreStdev 19 scoreLead 2.5 " +
  "scoreSelfplay 2.7 prior 0.3 lcb 0.58 utilityLcb 0.15 weight 300 isSymmetryOf D4 order 0 pv Q16 pass D4 " +
  "rootInfo visits 421 utility 0.2 winrate 0.58 scoreMean 2 scoreStdev 19 scoreLead 2.2 scoreSelfplay 2.5 " +
  "weight 421 rawStWrError -1 rawStScoreError -1 rawVarTimeLeft -1";

test("parseInfo reads candidates sorted by order and the root summary", () => {
  const r = parseInfo("  " + LINE + "  ");
  assert.deepEqual(r.moveInfos.map((m) => m.move), ["Q16", "D4"]);
  assert.deepEqual(r.moveInfos[0].pv, ["Q16", "pass", "D4"]);
  assert.equal(r.moveInfos[0].isSymmetryOf, "D4");
  assert.equal(r.moveInfos[1].lcb, 0.53);
  assert.equal(r.rootInfo.visits, 421);
  assert.equal(r.rootInfo.rawVarTimeLeft, -1);
  assert.equal(r.rootInfo.scoreLead, 2.2);
});

test("parseInfo reads values as Number does, whatever their form, and splits at any white space", () => {
  const read = (text) => {
    const r = parseInfo(`info move D4 winrate 0.5 scoreLead 1 prior ${text} rootInfo winrate 0.5 scoreLead 0 rawX ${text}`);
    return [r.moveInfos[0].prior, r.rootInfo.rawX];
  };
  const forms = ["0.481234", "-0", "0", "-0.0", "1.", ".5", "-.5", "1e3", "-1.5E-2", "0x1F", "+3", "1_0", "00.50", "-",
    "nan", "-inf", "Infinity", "123456789012345", "1234567890123456", "9007199254740993", "0.1234567890123456789"];
  let seed = 5;
  const digit = () => (seed = (seed * 1103515245 + 12345) & 0x7fffffff) % 10;
  for (let i = 0; i < 3000; i++) {
    const digits = Array.from({ length: 1 + (i % 17) }, digit).join("");
    const point = digit() % (digits.length + 1);
    forms.push((i % 3 === 0 ? "-" : "") + (point > 0 && point < digits.length ? digits.slice(0, point) + "." + digits.slice(point) : digits));
  }
  for (const text of forms) {
    const [prior, raw] = read(text);
    assert.ok(Object.is(prior, Number(text)) && Object.is(raw, Number(text)), text);
  }
  for (const space of ["\t", " \u3000", "\ufeff", "\u00a0 ", "\r"]) assert.deepEqual(parseInfo(LINE.replaceAll(" ", space)), parseInfo(LINE));
  const pv = parseInfo("info move D4 winrate 0.5 scoreLead 1 pv D4 D04 d4 T19 A100 Pass RESIGN 4D 1 rootInfo winrate 0.5 scoreLead 0");
  assert.deepEqual(pv.moveInfos[0].pv, ["D4", "D04", "d4", "T19", "A100", "Pass", "RESIGN"]);
});

test("parseInfo: pv length, array keys, ownership and cut lines", () => {
  const pv40 = Array.from({ length: 40 }, (_, i) => (i % 2 ? "Q16" : "D4")).join(" ");
  const root = " rootInfo visits 9 winrate 0.5 scoreLead 0";
  const long = parseInfo("info move D4 winrate 0.5 scoreLead 1 order 0 pv " + pv40 + root, 20);
  assert.equal(long.moveInfos[0].pv.length, 20);
  assert.equal(parseInfo("info move D4 winrate 0.5 scoreLead 1 pv " + pv40 + root).moveInfos[0].pv.length, 30);
  const arrays = parseInfo("info move D4 winrate 0.5 scoreLead 1 pvVisits 5 3 1 pvEdgeVisits 5 3 order 0 pv D4" + root);
  assert.deepEqual(Object.keys(arrays.moveInfos[0]).sort(), ["move", "order", "pv", "scoreLead", "winrate"]);
  // ownership ends the walk; what comes after it is never read.
  const owned = parseInfo("info move D4 winrate 0.5 scoreLead 1" + root + " ownership 0.1 -0.2 info move C3 winrate 0.5 scoreLead 1");
  assert.equal(owned.moveInfos.length, 1);
  assert.equal(parseInfo("info move D4 winrate 0.5 scoreLead 1 rootInfo visits 9 winrate 0.5 scoreLead"), null);
  // A line cut in the middle of a candidate keeps the complete ones.
  const cut = LINE.slice(0, LINE.indexOf("winrate 0.6")) + "winr";
  assert.equal(parseInfo(cut), null);
  const cutCandidate = parseInfo("info move D4 winrate 0.5 scoreLead 1 order 0" + root + " info move Q16 winrate 0.");
  assert.equal(cutCandidate.moveInfos.length, 1);
});

test("parseInfo: lines that are not analysis give null, never an exception", () => {
  const cases = [
    "", "   ", "=5 ", "?3 illegal move", "play Q16", "info move D4 winrate 0.5 scoreLead 1 order 0 pv D4",
    "rootInfo visits 1 winrate NaN scoreLead 1", "rootInfo visits 1 winrate 0.5 scoreLead Infinity",
    "rootInfo __proto__ 1 constructor 2", "info", "rootInfo", null, undefined, 42,
  ];
  for (const line of cases) assert.equal(parseInfo(line), null, String(line));
  const weird = parseInfo("info move D4 winrate 0.5 scoreLead 1 visits NaN info winrate 0.5 scoreLead 1 " +
    "info move C3 winrate 0.5 rootInfo __proto__ 5 winrate 0.5 scoreLead -1 visits -4");
  assert.deepEqual(weird.moveInfos.map((m) => m.move), ["D4"]);
  assert.ok(Number.isNaN(weird.moveInfos[0].visits));
  assert.equal(Object.getPrototypeOf(weird.rootInfo), Object.prototype);
  // A 4 MiB line is read in one go.
  const huge = "info move D4 winrate 0.5 scoreLead 1 order 0 pv " + "D4 ".repeat(1400000) + "rootInfo winrate 0.5 scoreLead 0";
  assert.equal(parseInfo(huge).moveInfos[0].pv.length, 30);
});
