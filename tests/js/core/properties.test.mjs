// Property tests: random games and random trees.
import { test } from "node:test";
import assert from "node:assert/strict";
import fc from "fast-check";
import { GoRules } from "../../../web/core/rules.js";
import { GoSgf } from "../../../web/core/sgf.js";

const { EMPTY, BLACK, WHITE } = GoRules;

/** Node tree as nested entry lists, so that comparisons also see the key order. */
function shape(node) {
  const out = [];
  const stack = [[node, out]];
  while (stack.length > 0) {
    const [n, into] = stack.pop();
    const kids = [];
    into.push([Object.entries(n.props), kids]);
    for (const child of n.children) stack.push([child, kids]);
  }
  return out[0];
}

const MESSAGES = [
  "SGFは2MB以内にしてください。", "変化の入れ子が深すぎます", "SGFの ( がありません", "局面数が多すぎます（上限20,000）",
  " に値がありません", "SGFのプロパティが重複しています：", "SGFに局面がありません", "SGFの ) がありません",
  "複数棋譜の一括読込みには対応していません。1局ずつ読み込んでください", "囲碁のSGF（GM[1]）を指定してください。",
  "対応する碁盤は4～19路の正方形です。", "SGFのエスケープが途中です", "SGFの ] がありません",
];

test("random games: only legal boards, balanced captures, record replays to the same position", () => {
  const game = fc.record({
    size: fc.constantFrom(4, 5, 7, 9, 19),
    picks: fc.array(fc.nat({ max: 400 }), { minLength: 1, maxLength: 300, size: "max" }),
  });
  fc.assert(
    fc.property(game, ({ size, picks }) => {
      const n = size * size;
      let pos = GoRules.position(size);
      const placed = [0, 0, 0];
      const root = GoSgf.node({ SZ: [String(size)] });
      let last = root;
      for (const pick of picks) {
        // The pick chooses among the empty points, or passes; so boards fill up and big chains fall.
        const empties = [];
        for (let p = 0; p < n; p++) if (pos.board[p] === EMPTY) empties.push(p);
        const k = pick % (empties.length + 1);
        const point = k === empties.length ? null : empties[k];
        const color = pos.turn;
        let next;
        try {
          next = GoRules.play(pos, point);
        } catch {
          continue;
        }
        if (point !== null) placed[color]++;
        pos = next;
        const child = GoSgf.node({ [color === BLACK ? "B" : "W"]: [GoRules.encode(point, size)] });
        last.children.push(child);
        last = child;
      }
      // Every chain keeps a liberty; stones placed minus stones left equal the opponent's captures.
      const left = [0, 0, 0];
      for (let p = 0; p < n; p++) {
        const c = pos.board[p];
        if (c === EMPTY) continue;
        left[c]++;
        assert.ok(GoRules.group(pos.board, p, size).liberties.size > 0);
      }
      assert.equal(placed[BLACK] - left[BLACK], pos.captures[WHITE]);
      assert.equal(placed[WHITE] - left[WHITE], pos.captures[BLACK]);

      const { root: read, size: readSize } = GoSgf.parse(GoSgf.write(root));
      let replay = GoRules.apply(GoRules.position(readSize), read.props, true);
      for (let node = read.children[0]; node; node = node.children[0]) replay = GoRules.apply(replay, node.props);
      assert.deepEqual(replay, pos);
    }),
    { numRuns: 150 },
  );
});

const valueText = fc
  .oneof(
    fc.string({ unit: fc.constantFrom("]", "[", "\\", "\n", "(", ")", ";", ":", " ", "\t", "a", "Z", "あ", "\u3000", "\uFEFF") }),
    fc.string({ unit: "grapheme" }),
  )
  .map((s) => s.replace(/\r/g, ""));
const key = fc.stringMatching(/^[A-Z]{1,3}$/);
const propsArb = fc
  .uniqueArray(fc.tuple(key, fc.array(valueText, { minLength: 1, maxLength: 3 })), { selector: (e) => e[0], maxLength: 4 })
  .map((entries) => Object.fromEntries(entries));
// A tree as a list of Nodes, each hung below a random earlier one.
const tree = fc.tuple(propsArb, fc.array(fc.tuple(propsArb, fc.nat()), { maxLength: 40, size: "medium" })).map(([rootProps, rest]) => {
  const nodes = [GoSgf.node(rootProps)];
  for (const [props, parent] of rest) {
    const node = GoSgf.node(props);
    nodes[parent % nodes.length].children.push(node);
    nodes.push(node);
  }
  return nodes[0];
});

test("random trees survive write and parse unchanged", () => {
  fc.assert(
    fc.property(tree, (root) => {
      delete root.props.GM;
      delete root.props.SZ;
      const text = GoSgf.write(root);
      assert.ok(text.endsWith(")\n"));
      const back = GoSgf.parse(text);
      assert.deepEqual(shape(back.root), shape(root));
      assert.equal(GoSgf.write(back.root), text);
    }),
    { numRuns: 300 },
  );
});

test("random SGF-like text either parses to a tree that writes back equal, or fails with a known message", () => {
  const token = fc.constantFrom("(", ")", ";", "B", "W", "C", "AB", "[", "]", "\\", "aa", "[x]", " ", "\r\n", "\r", "\uFEFF", "q");
  const text = fc.array(token, { maxLength: 40 }).map((t) => t.join(""));
  const framed = fc.oneof(text, text.map((t) => "(;" + t + ")"));
  fc.assert(
    fc.property(framed, (input) => {
      let parsed;
      try {
        parsed = GoSgf.parse(input);
      } catch (e) {
        assert.ok(e instanceof Error);
        assert.ok(MESSAGES.some((m) => e.message.includes(m)), e.message);
        return;
      }
      const again = GoSgf.parse(GoSgf.write(parsed.root));
      assert.deepEqual(shape(again.root), shape(parsed.root));
      assert.equal(again.count, parsed.count);
    }),
    { numRuns: 1000 },
  );
});
