// The scoring panel's texts: result lines and formulas for both rules.
import { test } from "node:test";
import assert from "node:assert/strict";
import { describe } from "../../../web/editor/scoring.js";

const result = (black, white, extra = {}) => ({
  black, white, territory: [0, 10, 12], lost: [0, 2, 1], live: [0, 30, 28], ...extra,
});
const japanese = { rule: "japanese", komi: 6.5, capturedB: 3, capturedW: 4, adjust: 0 };

test("result lines: draws, winners and differences written without trailing zeros", () => {
  const cases = [
    [10, 10, "持碁"],
    [10.5, 10, "黒の0.5目勝ち"],
    [3, 10, "白の7目勝ち"],
    [-4.5, 2, "白の6.5目勝ち"],
    [1 / 3, 0, "黒の0.33333目勝ち"],
    [0.000001, 0, "持碁"],
  ];
  for (const [black, white, verdict] of cases) {
    assert.equal(describe(result(black, white), japanese).verdict, verdict, `${black} − ${white}`);
  }
});

test("formula lines and headings of both rules", () => {
  const j = describe(result(4, 14.5), japanese);
  assert.equal(j.heading, "日本ルールでの計算結果");
  assert.deepEqual(j.lines, ["黒：10（地）−6（取られた石）＝4", "白：12（地）−4（取られた石）＋6.5（コミ）＝14.5"]);
  const c = describe(result(40, 48.5), { ...japanese, rule: "chinese", komi: 7.5, adjust: 1 });
  assert.equal(c.heading, "中国ルールでの計算結果");
  assert.deepEqual(c.lines, ["黒：30（石）＋10（地）＝40", "白：28（石）＋12（地）＋7.5（コミ）＋1（補正）＝48.5"]);
  assert.equal(describe(result(0, -0.5), { ...japanese, komi: -0.5 }).lines[1], "白：12（地）−4（取られた石）＋-0.5（コミ）＝-0.5");
});
