// Board geometry, display orientation, star points and the markup map: no document needed.
import { GoRules } from "../core/rules.js";

export const COLUMNS = "ABCDEFGHJKLMNOPQRST";

export function extentFor(size) {
  return size <= 9 ? 390 : size <= 13 ? 430 : 460;
}

/** The logical drawing frame for a board of `size` lines shown `cssWidth` CSS pixels wide. */
export function geometryFor(size, cssWidth, showCoordinates) {
  const extent = extentFor(size);
  const width = cssWidth > 0 ? cssWidth : extent;
  const wood = (showCoordinates ? 23 : 1) * extent / width;
  const span = extent - 2 * wood;
  const gap = span / size;
  return { extent, wood, span, gap, start: wood + gap / 2 };
}

/** Record Point to display Point: mirror first, then clockwise quarter turns. */
export function displayPoint(point, size, turns = 0, mirror = false) {
  let x = point % size;
  let y = Math.floor(point / size);
  if (mirror) x = size - 1 - x;
  const n = (((turns % 4) + 4) % 4);
  for (let i = 0; i < n; i++) [x, y] = [size - 1 - y, x];
  return y * size + x;
}

export function originalPoint(point, size, turns = 0, mirror = false) {
  const back = displayPoint(point, size, 4 - ((((turns % 4) + 4) % 4)), false);
  if (!mirror) return back;
  const x = back % size, y = Math.floor(back / size);
  return y * size + (size - 1 - x);
}

/** Star points as [column, row] pairs. */
export function starPoints(n) {
  const named = (names) => names.map((name) => [COLUMNS.indexOf(name[0]), n - Number(name.slice(1))]);
  switch (n) {
    case 5: case 7: return [[(n - 1) / 2, (n - 1) / 2]];
    case 9: return named(["E5"]);
    case 10: return named(["D7", "G7", "D4", "G4"]);
    case 11: return named(["D8", "D4", "H8", "H4"]);
    case 12: return named(["D9", "J9", "D4", "J4"]);
    case 13: return named(["D10", "D4", "K10", "K4", "G7"]);
    case 14: return named(["D11", "D4", "L11", "L4"]);
    case 15: return [[3, 3], [11, 3], [7, 7], [3, 11], [11, 11]];
    case 16: return named(["D13", "D4", "N13", "N4"]);
    case 18: return named(["D15", "D4", "P15", "P4"]);
    case 17: case 19: {
      const lines = [3, (n - 1) / 2, n - 4];
      const out = [];
      for (const y of lines) for (const x of lines) out.push([x, y]);
      return out;
    }
    default: return [];
  }
}

/** Coordinate labels for display index n: {column, row} texts naming the record's own coordinates. */
export function coordinateLabels(size, turns, mirror) {
  const columns = [], rows = [];
  for (let n = 0; n < size; n++) {
    const top = originalPoint(n, size, turns, mirror);
    const left = originalPoint(n * size, size, turns, mirror);
    if (turns % 2 === 0) {
      columns.push(COLUMNS[top % size]);
      rows.push(String(size - Math.floor(left / size)));
    } else {
      columns.push(String(size - Math.floor(top / size)));
      rows.push(COLUMNS[left % size]);
    }
  }
  return { columns, rows };
}

const MARK_KEYS = ["TR", "SQ", "CR", "MA", "LB", "DD"];

/** Point -> ordered markup items of one Node; undecodable values are skipped. */
export function markupMap(props, size) {
  const map = new Map();
  const add = (point, item) => {
    if (!map.has(point)) map.set(point, []);
    map.get(point).push(item);
  };
  const free = new Set(props.XVNTEXT ?? []);
  for (const key of MARK_KEYS) {
    const values = props[key];
    if (!Array.isArray(values)) continue;
    for (const value of values) {
      if (key === "LB") {
        const colon = value.indexOf(":");
        if (colon < 0) continue;
        const pointText = value.slice(0, colon);
        let point;
        try { point = GoRules.coordinate(pointText, size, false); } catch { continue; }
        add(point, { key, text: value.slice(colon + 1), free: free.has(pointText) });
      } else {
        let points;
        try { points = GoRules.expanded([value], size); } catch { continue; }
        for (const point of points) add(point, { key });
      }
    }
  }
  return map;
}

/** Maps logical coordinates to a display cell, or null when outside the board or too far. */
export function cellAt(x, y, geo, size, strict = true) {
  const column = Math.floor((x - geo.start) / geo.gap + 0.5);
  const row = Math.floor((y - geo.start) / geo.gap + 0.5);
  if (column < 0 || row < 0 || column >= size || row >= size) return null;
  if (strict) {
    const dx = x - (geo.start + column * geo.gap);
    const dy = y - (geo.start + row * geo.gap);
    if (Math.hypot(dx, dy) > 0.6 * geo.gap) return null;
  }
  return row * size + column;
}

/** Whether a stone's move number is drawn: numbers on, a real move, and within the last five with recent-five. */
export function numberShown(number, shownMove, numbersOn, recentOn) {
  return Boolean(numbersOn && number && (!recentOn || number > shownMove - 5));
}
