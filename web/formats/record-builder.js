// Shared steps of the foreign-format converters: the handicap table, coordinates, appending moves,
// and the round trip through the SGF writer and parser that gives every converted record the same
// limits and checks as an SGF file.
import { GoSgf } from "../core/sgf.js";

export const MSG_HANDICAP = "この置碁の設定には対応していません";
export const MSG_COORDINATE = "盤外または不正な座標です";
export const MSG_COLOUR = "石の色を読み取れません";
export const MSG_MOVES = "手数が多すぎます";
export const MSG_SIZE = "対応する碁盤は4～19路の正方形です。";

const MOVE_LIMIT = 20000;
const LETTERS = "abcdefghijklmnopqrstuvwxyz";

/** Board size from a header text; the same range and message as the SGF reader. */
export function boardSize(text) {
  const trimmed = String(text ?? "").trim();
  const n = trimmed === "" ? NaN : Number(trimmed);
  if (!Number.isInteger(n) || n < 4 || n > 19) throw new Error(MSG_SIZE);
  return n;
}

/** Handicap points as [column, row] pairs, row 0 at the top, in placing order. */
export function handicapPoints(n, h) {
  if (!(h >= 2)) return [];
  if (h > 9 || n < 7 || !Number.isInteger(h)) throw new Error(MSG_HANDICAP);
  const a = n <= 11 ? 2 : 3;
  const b = n - 1 - a;
  const m = Math.floor(n / 2);
  const list = [[b, a], [a, b], [a, a], [b, b]];
  if (h === 5 || h === 7 || h === 9) list.push([m, m]);
  if (h >= 6) list.push([a, m], [b, m]);
  if (h >= 8) list.push([m, a], [m, b]);
  return list.slice(0, h);
}

/**
 * Collects one converted record; every converter starts from an empty root of size n. `limits`
 * ({moves, nodes, chars}) replaces the move limit and the SGF reader's limits (for tests).
 */
export function recordBuilder(n, limits = {}) {
  const moveLimit = limits.moves ?? MOVE_LIMIT;
  const root = GoSgf.create(n);
  let tail = root;
  let moves = 0;

  /** SGF point text of (x, y), or "" for a pass ((−1, −1) or (n, n)). */
  const point = (x, y) => {
    if ((x === -1 && y === -1) || (x === n && y === n)) return "";
    if (!Number.isInteger(x) || !Number.isInteger(y) || x < 0 || y < 0 || x >= n || y >= n) {
      throw new Error(MSG_COORDINATE);
    }
    return LETTERS[x] + LETTERS[y];
  };

  return {
    root,
    size: n,
    point,
    get tail() { return tail; },
    set tail(node) { tail = node; },

    /** Sets a text property from a value whose trimmed text is not empty. */
    setText(key, value, target = root) {
      const text = value == null ? "" : String(value).trim();
      if (text !== "") target.props[key] = [text];
    },

    /** Places h handicap stones with the table: HA, AB and White to play. */
    handicap(h) {
      const points = handicapPoints(n, h);
      if (points.length === 0) return;
      root.props.HA = [String(h)];
      root.props.AB = points.map(([x, y]) => point(x, y));
      root.props.PL = ["W"];
    },

    /** Appends a move of colour "B" or "W" at (x, y) below `parent` (default: the tail). */
    move(colour, x, y, parent = tail) {
      if (colour !== "B" && colour !== "W") throw new Error(MSG_COLOUR);
      const value = point(x, y);
      if (++moves > moveLimit) throw new Error(MSG_MOVES);
      const node = GoSgf.node({ [colour]: [value] });
      parent.children.push(node);
      tail = node;
      return node;
    },

    /** Writes the record as SGF and reads it back: {root, size, count}. */
    finish() {
      root.props.CA = ["UTF-8"];
      return GoSgf.parse(GoSgf.write(root), { limits: { ...GoSgf.LIMITS, ...limits } });
    },
  };
}
