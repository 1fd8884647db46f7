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
 * A legal line of `moves` moves (SGF point values, "" for a pass) on a board of `size` lines:
 * random empty points, a pass when a few tries find no legal move.
 */
export function randomLine(moves, { size = 19, seed = 1 } = {}) {
  const rand = random(seed);
  let pos = GoRules.position(size);
  const line = [];
  while (line.length < moves) {
    let next = null;
    let point = null;
    for (let tries = 0; tries < 8 && next === null; tries++) {
      point = Math.floor(rand() * size * size);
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
    line.push({ color: pos.turn, value: GoRules.encode(point, size) });
    pos = next;
  }
  return { line, final: pos };
}

/** SGF text of a record with the given line as its main line. */
export function lineRecord(line, size = 19) {
  const parts = [`(;GM[1]FF[4]SZ[${size}]`];
  for (const m of line) parts.push(`;${m.color === GoRules.BLACK ? "B" : "W"}[${m.value}]`);
  parts.push(")\n");
  return parts.join("");
}
