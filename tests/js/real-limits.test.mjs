// The record limits at their real sizes, once. The unit tests reach each boundary with small
// limits passed in; this file checks that the defaults are the real ones.
import { test } from "node:test";
import assert from "node:assert/strict";
import { GoSgf } from "../../web/core/sgf.js";
import { GoImport } from "../../web/formats/import.js";

const TOO_MANY = /^局面数が多すぎます（上限20,000）/;

test("an SGF text holds 20,000 Nodes and 2 MB", () => {
  assert.deepEqual(GoSgf.LIMITS, { nodes: 20000, chars: 2097152 });
  const passes = (nodes) => "(;GM[1]" + ";B[]".repeat(nodes - 1) + ")";
  assert.equal(GoSgf.parse(passes(20000)).count, 20000);
  assert.throws(() => GoSgf.parse(passes(20001)), { message: TOO_MANY });
  const pad = (n) => "(;C[" + "x".repeat(n - 6) + "])";
  assert.equal(GoSgf.parse(pad(2097152)).count, 1);
  assert.throws(() => GoSgf.parse(pad(2097153)), { message: "SGFは2MB以内にしてください。" });
});

test("a converted record holds 19,999 moves", () => {
  const gib = (moves) => "\\HS\n" + Array.from({ length: moves }, (_, i) => `STO 0 ${i} ${1 + (i % 2)} 19 19`).join("\n");
  assert.equal(GoImport.parse(gib(19999)).count, 20000);
  assert.throws(() => GoImport.parse(gib(20000)), { message: TOO_MANY });
  assert.throws(() => GoImport.parse(gib(20001)), { message: "手数が多すぎます" });
});
