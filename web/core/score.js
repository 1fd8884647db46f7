// Counting a finished position under Japanese rules (territory minus stones lost) or Chinese rules
// (stones plus territory). Dead stones and seki are given by the caller; nothing is judged here.
// Pure: the Position is never changed. No DOM access, so the module also loads in Node.
import { GoRules } from "./rules.js";

const { EMPTY, BLACK, WHITE } = GoRules;

function number(value, fallback) {
  return value === undefined || value === null ? fallback : Number(value);
}

/** Marks the given Points (any iterable, or nothing) in a flag array of n entries. */
function flags(points, n) {
  const out = new Uint8Array(n);
  if (points) {
    for (const p of points) if (Number.isInteger(p) && p >= 0 && p < n) out[p] = 1;
  }
  return out;
}

function calculate(position, options = {}) {
  const size = position.size;
  const n = size * size;
  const rule = options.rule === "chinese" ? "chinese" : "japanese";
  const komi = number(options.komi, 6.5);
  const capturedB = number(options.capturedB, position.captures[BLACK]);
  const capturedW = number(options.capturedW, position.captures[WHITE]);
  const adjust = number(options.adjust, 0);
  const seki = flags(options.seki, n);

  const board = new Uint8Array(position.board);
  const lost = [0, 0, 0];
  if (options.dead) {
    for (const p of options.dead) {
      const c = board[p];
      if (c === BLACK || c === WHITE) {
        lost[c]++;
        board[p] = EMPTY;
      }
    }
  }

  const live = [0, 0, 0];
  for (let p = 0; p < n; p++) if (board[p] !== EMPTY) live[board[p]]++;

  // Empty regions, each filled with an explicit stack over the four-neighbour relation.
  const owner = new Uint8Array(n);
  const territory = [0, 0, 0];
  const seen = new Uint8Array(n);
  const region = [];
  const stack = [];
  for (let start = 0; start < n; start++) {
    if (board[start] !== EMPTY || seen[start]) continue;
    region.length = 0;
    let touches = 0; // bit 1: Black, bit 2: White
    let touchesSeki = false;
    seen[start] = 1;
    stack.push(start);
    while (stack.length > 0) {
      const p = stack.pop();
      region.push(p);
      for (const q of GoRules.neighbors(p, size)) {
        const c = board[q];
        if (c === EMPTY) {
          if (!seen[q]) {
            seen[q] = 1;
            stack.push(q);
          }
        } else {
          touches |= c;
          if (seki[q]) touchesSeki = true;
        }
      }
    }
    if (touches !== BLACK && touches !== WHITE) continue;
    if (rule === "japanese" && touchesSeki) continue;
    territory[touches] += region.length;
    for (const p of region) owner[p] = touches;
  }

  let black;
  let white;
  if (rule === "japanese") {
    black = territory[BLACK] - capturedW - lost[BLACK];
    white = territory[WHITE] - capturedB - lost[WHITE] + komi;
  } else {
    black = live[BLACK] + territory[BLACK];
    white = live[WHITE] + territory[WHITE] + adjust + komi;
  }
  return { board, owner, lost, live, territory, black, white };
}

export const GoScore = Object.freeze({ calculate });
