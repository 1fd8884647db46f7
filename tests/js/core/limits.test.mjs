// Records at the node and nesting limits.
import { test } from "node:test";
import assert from "node:assert/strict";
import { GoRules } from "../../../web/core/rules.js";
import { GoSgf } from "../../../web/core/sgf.js";
import { randomLine, lineRecord } from "./games.mjs";

test("a main line at the node limit parses, replays and writes back; one more Node fails", () => {
  const limits = { nodes: 600 };
  const { line, final } = randomLine(599, { seed: 11 });
  const text = lineRecord(line);
  const { root, count } = GoSgf.parse(text, { limits });
  assert.equal(count, 600);
  let pos = GoRules.apply(GoRules.position(19), root.props, true);
  let depth = 0;
  for (let node = root.children[0]; node; node = node.children[0]) {
    pos = GoRules.apply(pos, node.props);
    depth++;
  }
  assert.equal(depth, 599);
  assert.deepEqual(pos, final);
  assert.equal(GoSgf.write(root), text);

  const over = text.slice(0, -2) + ";B[])\n";
  const semicolon = over.lastIndexOf(";");
  assert.throws(() => GoSgf.parse(over, { limits }), { message: "局面数が多すぎます（上限20,000）（位置 " + (semicolon + 2) + "）" });
});

test("variations nest as deep as the node limit allows; deep trees write without recursion", () => {
  const nested = (levels) => "(;C[root]" + "(;B[aa]".repeat(levels) + ")".repeat(levels + 1);
  for (const levels of [128, 200, 19999]) {
    const { root, count } = GoSgf.parse(nested(levels));
    assert.equal(count, levels + 1);
    let depth = 0;
    for (let node = root; node.children.length > 0; node = node.children[0]) depth++;
    assert.equal(depth, levels);
    // Written, a single-child chain loses its parentheses and reads back the same.
    assert.equal(GoSgf.write(root), "(;C[root]" + ";B[aa]".repeat(levels) + ")\n");
  }
  // One level more is one Node more than a record may hold.
  assert.throws(() => GoSgf.parse(nested(20000)), { message: /^局面数が多すぎます（上限20,000）/ });

  // Every level a branch point: 200 levels of a main move and an alternative read and write back.
  const branched = "(;C[root]" + "(;B[aa](;W[bb])".repeat(200) + ")".repeat(201);
  const parsed = GoSgf.parse(branched);
  assert.equal(GoSgf.write(GoSgf.parse(GoSgf.write(parsed.root)).root), GoSgf.write(parsed.root));
  assert.equal(parsed.count, 401);

  // A node with two children at every level, 10,000 levels deep.
  const top = GoSgf.node({ C: ["top"] });
  let node = top;
  for (let i = 0; i < 10000; i++) {
    const main = GoSgf.node({ B: ["aa"] });
    node.children.push(main, GoSgf.node({ W: ["bb"] }));
    node = main;
  }
  const text = GoSgf.write(top);
  assert.ok(text.startsWith("(;C[top](;B[aa](;B[aa]"));
  assert.ok(text.endsWith("(;W[bb]))(;W[bb]))\n"));
  assert.equal(text.length, "(;C[top])\n".length + 10000 * "(;B[aa])(;W[bb])".length);
});
