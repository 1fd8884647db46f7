// Seeded random games for the core tests and the core benchmark.
import { GoRules } from "../../../web/core/rules.js";

/** Small deterministic generator (mulberry32). */
export function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/**
 * `count` random legal moves from `position`: random empty points, a pass when `tries` draws find
 * no legal move. Each move is {color, point (null for a pass), after: the position it leads to}.
 */
export function randomMoves(position, count, rand, tries = 40) {
  const moves = [];
  let pos = position;
  const n = pos.size * pos.size;
  while (moves.length < count) {
    let next = null;
    let point = null;
    for (let t = 0; t < tries && next === null; t++) {
      point = Math.floor(rand() * n);
      if (pos.board[point] !== GoRules.EMPTY) continue;
      try {
        next = GoRules.play(pos, point);
      } catch {
        next = null;
      }
    }
    if (next === null) {
      point = null;
      next = GoRules.play(pos, null);
    }
    moves.push({ color: pos.turn, point, after: next });
    pos = next;
  }
  return moves;
}

/**
 * A legal line of `moves` moves (SGF point values, "" for a pass) on a board of `size` lines:
 * random empty points, a pass when a few tries find no legal move.
 */
export function randomLine(moves, { size = 19, seed = 1 } = {}) {
  const played = randomMoves(GoRules.position(size), moves, random(seed), 8);
  const line = played.map((m) => ({ color: m.color, value: GoRules.encode(m.point, size) }));
  return { line, final: played.length ? played[played.length - 1].after : GoRules.position(size) };
}

/** SGF text of a record with the given line as its main line. */
export function lineRecord(line, size = 19) {
  const parts = [`(;GM[1]FF[4]SZ[${size}]`];
  for (const m of line) parts.push(`;${m.color === GoRules.BLACK ? "B" : "W"}[${m.value}]`);
  parts.push(")\n");
  return parts.join("");
}
