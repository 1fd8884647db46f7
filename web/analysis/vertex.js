// GTP vertices of the analysis records: a column letter (no I, at most 19 columns) and the row
// counted from the bottom; "pass" for a pass. Results from the engine are checked through `point`.

export const LETTERS = "ABCDEFGHJKLMNOPQRST";
export const MSG_VERTEX = "候補手の座標が不正です";
export const MSG_OFF_BOARD = "候補手が盤外です";

/** GTP vertex of a Point (null: "pass"). */
export function gtp(point, size) {
  if (point === null || point === undefined) return "pass";
  const x = point % size;
  const y = (point - x) / size;
  return LETTERS[x] + (size - y);
}

// Points of the vertices read so far, by board size: results repeat the same few hundred vertices.
const known = new Map();
let lastSize = null;
let lastPoints = null;

/** Point of a vertex, null for a pass; an exception for anything else or a point off the board. */
export function point(vertex, size) {
  if (typeof vertex !== "string") throw new Error(MSG_VERTEX);
  if (size !== lastSize) {
    lastPoints = known.get(size);
    if (lastPoints === undefined) known.set(size, (lastPoints = new Map()));
    lastSize = size;
  }
  const points = lastPoints;
  const seen = points.get(vertex);
  if (seen !== undefined) return seen;
  const p = readPoint(vertex, size);
  // Only vertices of the board are kept, so the memory stays within a few hundred entries a size.
  if (points.size < 1024) points.set(vertex, p);
  return p;
}

function readPoint(vertex, size) {
  if (vertex.length === 4 && vertex.toLowerCase() === "pass") return null;
  const m = /^([A-HJ-T])([0-9]{1,2})$/.exec(vertex);
  if (!m) throw new Error(MSG_VERTEX);
  const x = LETTERS.indexOf(m[1]);
  const y = size - Number(m[2]);
  if (x >= size || y < 0 || y >= size) throw new Error(MSG_OFF_BOARD);
  return y * size + x;
}
