import { test } from "node:test";
import assert from "node:assert/strict";
import { GoRules } from "../../../web/core/rules.js";
import { GoScore } from "../../../web/core/score.js";

const column = (letter) => [..."abcdefghi"].map((row) => letter + row);
const points = (values) => GoRules.expanded(values, 9);

// Black wall on column d, White wall on column f; five White stones on a1..a5 inside Black's side.
const walls = GoRules.apply(GoRules.position(9), { AB: column("d"), AW: column("f") });
const invaded = GoRules.apply(walls, { AW: ["aa", "ab", "ac", "ad", "ae"] });
const result = (fields) => [fields.territory[1], fields.territory[2], fields.black, fields.white];

test("empty board and plain walls under both rules", () => {
  const empty = GoScore.calculate(GoRules.position(9), {});
  assert.deepEqual(result(empty), [0, 0, 0, 6.5]);
  assert.ok(empty.owner.every((o) => o === 0));

  const japanese = GoScore.calculate(walls, { komi: 6.5 });
  assert.deepEqual(result(japanese), [27, 27, 27, 33.5]);
  assert.deepEqual(japanese.live, [0, 9, 9]);
  assert.equal(japanese.owner[GoRules.coordinate("aa", 9)], 1);
  assert.equal(japanese.owner[GoRules.coordinate("ea", 9)], 0, "dame between the walls");
  assert.equal(japanese.owner[GoRules.coordinate("ia", 9)], 2);

  const chinese = GoScore.calculate(walls, { rule: "chinese", komi: 7.5, adjust: 2 });
  assert.deepEqual(result(chinese), [27, 27, 36, 9 + 27 + 7.5 + 2]);

  // Prisoners: explicit options win over the Position's captures, which are the defaults.
  const captured = { ...GoRules.copy(walls), captures: [0, 4, 1] };
  assert.deepEqual(result(GoScore.calculate(captured, { komi: 0 })), [27, 27, 27 - 1, 27 - 4]);
  assert.deepEqual(result(GoScore.calculate(captured, { komi: 0, capturedB: 0, capturedW: 0 })), [27, 27, 27, 27]);
});

test("dead stones are removed, counted as lost and their points become territory", () => {
  const unmarked = GoScore.calculate(invaded, { komi: 6.5 });
  assert.deepEqual(result(unmarked), [0, 27, 0, 33.5]);
  const before = GoRules.copy(invaded);
  const dead = GoScore.calculate(invaded, { komi: 6.5, dead: new Set(points(["aa:ae"])) });
  assert.deepEqual(dead.lost, [0, 0, 5]);
  assert.deepEqual(dead.live, [0, 9, 9]);
  assert.deepEqual(result(dead), [27, 27, 27, 27 - 5 + 6.5]);
  assert.equal(dead.board[GoRules.coordinate("aa", 9)], 0);
  assert.equal(dead.owner[GoRules.coordinate("aa", 9)], 1);
  assert.deepEqual(invaded, before, "the Position is not changed");
  // Dead marks on empty points or given twice count nothing extra; arrays work as sets.
  const again = GoScore.calculate(invaded, { komi: 6.5, dead: [...points(["aa:ae"]), 0, 80 - 9] });
  assert.deepEqual(again.lost, [0, 0, 5]);
});

test("seki removes the touching regions from territory only under Japanese rules", () => {
  const seki = new Set(points(["da"]));
  const japanese = GoScore.calculate(walls, { komi: 0, seki });
  assert.deepEqual(result(japanese), [0, 27, 0, 27]);
  assert.equal(japanese.owner[0], 0);
  const chinese = GoScore.calculate(walls, { rule: "chinese", komi: 0, seki });
  assert.deepEqual(result(chinese), [27, 27, 36, 36]);
});
