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

/** Point of a vertex, null for a pass; an exception for anything else or a point off the board. */
export function point(vertex, size) {
  if (typeof vertex !== "string") throw new Error(MSG_VERTEX);
  if (vertex.length === 4 && vertex.toLowerCase() === "pass") return null;
  const m = /^([A-HJ-T])([0-9]{1,2})$/.exec(vertex);
  if (!m) throw new Error(MSG_VERTEX);
  const x = LETTERS.indexOf(m[1]);
  const y = size - Number(m[2]);
  if (x >= size || y < 0 || y >= size) throw new Error(MSG_OFF_BOARD);
  return y * size + x;
}
