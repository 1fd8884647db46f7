// Match policy: move limits, reading engine moves and evaluations, the resignation streak, and the
// match record cut out of the open record.
import { test } from "node:test";
import assert from "node:assert/strict";
import { GoSgf } from "../../../web/core/sgf.js";
import { RoveMatchCore, TIME_MESSAGE, VISITS_MESSAGE, MOVE_MESSAGE, PATH_MESSAGE } from "../../../web/match/core.js";

const { limits, parseMove, view, streak, sgf } = RoveMatchCore;

test("limits: the four commands, and the time and visit messages", () => {
  assert.deepEqual(limits(0, 500), [
    "time_settings 0 1 0", "kata-set-param maxVisits 500", "kata-set-param maxPlayouts 1000000000",
    "kata-set-param maxTime 100000000000000000000",
  ]);
  assert.deepEqual(limits(0.5, 1).slice(1), [
    "kata-set-param maxVisits 1", "kata-set-param maxPlayouts 1000000000", "kata-set-param maxTime 0.5",
  ]);
  assert.equal(limits(0.1, 1000000000)[3], "kata-set-param maxTime 0.1");
  const bad = [
    [0.05, 500, TIME_MESSAGE], [-1, 500, TIME_MESSAGE], [NaN, 500, TIME_MESSAGE], [Infinity, 500, TIME_MESSAGE],
    ["1", 500, TIME_MESSAGE], [1, 0, VISITS_MESSAGE], [1, 1.5, VISITS_MESSAGE], [1, 1000000001, VISITS_MESSAGE],
    [1, "500", VISITS_MESSAGE], [0.05, 0, TIME_MESSAGE],
  ];
  for (const [seconds, visits, message] of bad) {
    assert.throws(() => limits(seconds, visits), { message }, `${seconds} s, ${visits} visits`);
  }
});

const INFO = "info move Q16 visits 40 edgeVisits 40 utility 0.1 winrate 0.71 scoreMean 5 scoreStdev 9 "
  + "scoreLead 5.5 scoreSelfplay 5 prior 0.2 lcb 0.6 utilityLcb 0 weight 40 order 0 pv Q16 D4 "
  + "info move D4 visits 10 edgeVisits 10 utility 0 winrate 0.4 scoreMean 1 scoreStdev 9 scoreLead -1 "
  + "scoreSelfplay 1 prior 0.1 lcb 0.3 utilityLcb 0 weight 10 order 1 pv D4";
const ROOT = " rootInfo visits 51 utility 0.2 winrate 0.62 scoreMean 3 scoreStdev 8 scoreLead 3.4 "
  + "scoreSelfplay 3 weight 51 rawStWrError -1 rawStScoreError -1 rawVarTimeLeft -1";

test("parseMove: the move, and the evaluation from rootInfo or else the first candidate", () => {
  const cases = [
    [`${INFO}${ROOT}\nplay Q16`, "Q16", { winrate: 0.62, scoreLead: 3.4 }],
    [`${INFO}\r\nplay pass\r\n`, "pass", { winrate: 0.71, scoreLead: 5.5 }],
    [`${INFO}${ROOT}\nPLAY Resign  `, "resign", { winrate: 0.62, scoreLead: 3.4 }],
    ["play q4", "Q4", null],
    // A later play line wins; a malformed one is not a move; a later good info line wins.
    [`play D4\n${INFO}\nplay C3\nplay I5\nplay C333\nplay C3 now`, "C3", { winrate: 0.71, scoreLead: 5.5 }],
    [`info move A1 visits 1 winrate 1.5 scoreLead 2\nplay A1`, "A1", null],
    [`info move A1 visits 1 winrate 0.3 scoreLead nan\nplay A1`, "A1", null],
    [`rootInfo visits 3 winrate 1e-3 scoreLead -2.5e1\nplay T19`, "T19", { winrate: 0.001, scoreLead: -25 }],
    [`${INFO}${ROOT}\ninfo move B2 visits 1 winrate 2 scoreLead 0\nplay B2`, "B2", { winrate: 0.62, scoreLead: 3.4 }],
  ];
  for (const [answer, move, evaluation] of cases) {
    assert.deepEqual(parseMove(answer), { move, evaluation }, JSON.stringify(answer.slice(-40)));
  }
  for (const answer of [INFO, "", "= play Q16", "play", "playQ16", "play Z", null]) {
    assert.throws(() => parseMove(answer), { message: MOVE_MESSAGE }, String(answer).slice(0, 20));
  }
});

test("view and the resignation streak: White's view, the threshold's rounding slack, resets", () => {
  assert.deepEqual(view({ winrate: 0.25, scoreLead: 3 }, "W"), { winrate: 0.75, scoreLead: -3 });
  assert.deepEqual(view({ winrate: 0.25, scoreLead: 3 }, "B"), { winrate: 0.25, scoreLead: 3 });
  const cases = [
    [0, { winrate: 0.9995, scoreLead: 20 }, "W", 0.001, 1],
    [1, { winrate: 0.999, scoreLead: 20 }, "W", 0.001, 2],
    [2, { winrate: 0.99, scoreLead: 20 }, "W", 0.001, 0],
    [2, null, "W", 0.001, 0],
    [0, { winrate: 0.0005, scoreLead: -30 }, "B", 0.001, 1],
    [2, { winrate: 0.0005, scoreLead: -30 }, "B", 0.001, 3],
    [3, { winrate: 0.0005, scoreLead: -30 }, "W", 0.001, 0],
    [0, { winrate: 0, scoreLead: 0 }, "B", 0, 1],
  ];
  for (const [count, evaluation, color, threshold, expected] of cases) {
    assert.equal(streak(count, evaluation, color, threshold), expected, `${color} ${evaluation?.winrate}`);
  }
  // Three own moves at 0.05% with a threshold of 0.1% resign on the third; a recovery resets.
  let count = 0;
  for (const w of [0.0005, 0.0005, 0.0005]) count = streak(count, { winrate: w, scoreLead: -40 }, "B", 0.001);
  assert.equal(count, 3);
  count = 0;
  for (const w of [0.0005, 0.2, 0.0005]) count = streak(count, { winrate: w, scoreLead: -40 }, "B", 0.001);
  assert.equal(count, 1);
});

test("the match record: root with CA UTF-8 and the shown line up to the shown move, no variations", () => {
  const text = "(;GM[1]FF[4]CA[Shift_JIS]SZ[9]KM[6.5]PB[黒]C[root]"
    + "(;B[aa];W[bb];B[cc];W[dd];B[ee];W[ff])"
    + "(;B[ii];W[hh]C[second];B[gg](;W[ff];B[ee];W[dd])(;W[aa];B[bb])))";
  const out = sgf({ sgf: text, index: 5, path: [1, 0, 0, 0, 0, 0] }, GoSgf);
  assert.equal(out, "(;GM[1]FF[4]CA[UTF-8]SZ[9]KM[6.5]PB[黒]C[root];B[ii];W[hh]C[second];B[gg];W[ff];B[ee])\n");
  assert.equal(sgf({ sgf: text, index: 0, path: [] }, GoSgf), "(;GM[1]FF[4]CA[UTF-8]SZ[9]KM[6.5]PB[黒]C[root])\n");
  assert.equal(sgf({ sgf: "(;SZ[9];B[aa])", index: 1, path: [0] }, GoSgf), "(;SZ[9]CA[UTF-8];B[aa])\n");
  for (const snapshot of [{ sgf: text, index: 5, path: [1, 0, 0, 2, 0] }, { sgf: text, index: 3, path: [0, 0] },
    { sgf: text, index: -1, path: [] }]) {
    assert.throws(() => sgf(snapshot, GoSgf), { message: PATH_MESSAGE }, JSON.stringify(snapshot.path));
  }
  assert.ok(Object.isFrozen(RoveMatchCore));
});
