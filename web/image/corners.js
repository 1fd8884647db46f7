// Finds a board's grid in a picture: its four corner intersections and how many lines it shows.
// The picture is reduced to a grey image of at most 720 px, where thin dark lines stand out as
// valleys. The line pattern around a start point gives a first patch of the grid, which grows a
// line at a time in each direction, through a projective fit of the lines found, while the lines
// across run on into the next gap (past a board's edge lies bare wood) and the next line shows; a
// line that stones hide is taken where the fit puts it. A family seen from edge to edge then holds
// 9, 13 or 19 lines, every line is found again along the final fit, and the answer is the part of
// the board with room in the picture for a stone on every crossing. Start points are tried until
// two grow the same grid (three for a board the picture cuts).
// Pure and without a document: runs in the page, in a module Worker or in Node.
import { Grid } from "./corners-grid.js";

const WORK_SIDE = 720;
const MAX_LINES = 19;

/**
 * Grey levels of the picture reduced by a whole factor so that its longer side is at most 720:
 * each pixel the mean of up to 3 × 3 evenly spread pixels of its block (a 4000 px photo is then
 * read a quarter, not whole).
 */
function reduce(image) {
  const { width, height, data } = image;
  const k = Math.max(1, Math.ceil(Math.max(width, height) / WORK_SIDE));
  const w = Math.floor(width / k), h = Math.floor(height / k);
  const grey = new Float32Array(w * h);
  const step = Math.max(1, Math.floor(k / 3));
  const taps = [];
  for (let d = Math.floor((k - 1 - step * (Math.ceil(k / step) - 1)) / 2); d < k; d += step) taps.push(d);
  const scale = 1 / (taps.length * taps.length);
  for (let y = 0; y < h; y++) {
    for (const dy of taps) {
      const row = (y * k + dy) * width;
      for (let x = 0; x < w; x++) {
        let sum = 0;
        for (const dx of taps) {
          const i = (row + x * k + dx) * 4;
          sum += 0.2126 * data[i] + 0.7152 * data[i + 1] + 0.0722 * data[i + 2];
        }
        grey[y * w + x] += sum * scale;
      }
    }
  }
  return { grey, w, h, k };
}

/**
 * Valley strength of every pixel across one direction (dx, dy = 0, 1 for lines running across the
 * picture): how much darker it is than the lighter of its neighbours 1 to 3 px away on each side,
 * relative to them, so that a line in shadow counts as much as one in light.
 */
function valleys({ grey, w, h }, dx, dy) {
  const out = new Float32Array(w * h);
  for (let y = 3; y < h - 3; y++) {
    for (let x = 3; x < w - 3; x++) {
      const i = y * w + x, g = grey[i];
      let best = 0;
      for (let d = 1; d <= 3; d++) {
        const step = d * (dy * w + dx);
        const a = grey[i - step], b = grey[i + step];
        const side = a < b ? a : b;
        const v = (side - g) / (side + 12);
        if (v > best) best = v;
      }
      out[i] = best;
    }
  }
  return out;
}

/**
 * The lines of one family in a window around (cx, cy): the angle (radians, from the window's axis)
 * at which the response summed along lines is most peaked, the period of those lines in pixels
 * and the offsets of the lines found, relative to the window's centre.
 */
function pattern(map, w, h, cx, cy, half, across) {
  let best = null;
  const bins = 2 * half + 1;
  // The responses worth counting in the window, as offsets from its centre.
  const xs = [], ys = [], vs = [];
  for (let y = Math.max(3, cy - half); y < Math.min(h - 3, cy + half); y++) {
    for (let x = Math.max(3, cx - half); x < Math.min(w - 3, cx + half); x++) {
      const v = map[y * w + x];
      if (v < 0.04) continue;
      xs.push(x - cx);
      ys.push(y - cy);
      vs.push(v);
    }
  }
  for (let deg = -14; deg <= 14; deg += 1) {
    const a = (deg * Math.PI) / 180, c = Math.cos(a), s = Math.sin(a);
    const profile = new Float32Array(bins);
    for (let i = 0; i < vs.length; i++) {
      // Distance across the lines: along y for lines running across the picture, along x otherwise.
      const p = across ? ys[i] * c - xs[i] * s : xs[i] * c + ys[i] * s;
      const bin = Math.round(p) + half;
      if (bin >= 0 && bin < bins) profile[bin] += vs[i];
    }
    let sum = 0, squares = 0;
    for (const v of profile) {
      sum += v;
      squares += v * v;
    }
    const peaked = squares / (sum * sum + 1e-9) * bins;
    if (!best || peaked > best.peaked) best = { peaked, angle: a, profile };
  }
  const { profile } = best;
  // The period: the first strong peak of the profile's autocorrelation.
  const mean = profile.reduce((a, b) => a + b, 0) / bins;
  const centred = profile.map((v) => v - mean);
  const corr = [];
  for (let lag = 0; lag < bins / 2; lag++) {
    let s = 0;
    for (let i = 0; i + lag < bins; i++) s += centred[i] * centred[i + lag];
    corr.push(s / (bins - lag));
  }
  let top = 0;
  for (let lag = 6; lag < corr.length; lag++) top = Math.max(top, corr[lag]);
  let period = 0;
  for (let lag = 6; lag < corr.length - 1; lag++) {
    if (corr[lag] >= corr[lag - 1] && corr[lag] >= corr[lag + 1] && corr[lag] > 0.55 * top && corr[lag] > 0) {
      period = lag;
      break;
    }
  }
  if (!period) return null;
  // The line nearest the centre: the strongest comb position, refined to the nearest peak.
  let phase = 0, score = -1;
  for (let p = 0; p < period; p++) {
    let s = 0;
    for (let i = p; i < bins; i += period) s += profile[i] + 0.5 * ((profile[i - 1] ?? 0) + (profile[i + 1] ?? 0));
    if (s > score) {
      score = s;
      phase = p;
    }
  }
  const k = Math.round((half - phase) / period);
  const offsets = [-2, -1, 0, 1, 2].map((j) => phase + (k + j) * period - half);
  return { angle: best.angle, period, offsets };
}

/** A first patch of lines around (cx, cy): the grid, or null. */
function* seed(grid, cx, cy) {
  const { w, h } = grid;
  const half = Math.round(Math.min(w, h) * 0.2);
  const rows = pattern(grid.across, w, h, cx, cy, half, true);
  const cols = pattern(grid.along, w, h, cx, cy, half, false);
  if (!rows || !cols) return null;
  // Lines as point and direction: rows run along (cos a, sin a) through the offset across them.
  const rowLine = (off) => ({ px: cx - Math.sin(rows.angle) * off, py: cy + Math.cos(rows.angle) * off, dx: Math.cos(rows.angle), dy: Math.sin(rows.angle) });
  const colLine = (off) => ({ px: cx + Math.cos(cols.angle) * off, py: cy + Math.sin(cols.angle) * off, dx: -Math.sin(cols.angle), dy: Math.cos(cols.angle) });
  rows.offsets.forEach((off, i) => grid.rows.set(i, rowLine(off)));
  cols.offsets.forEach((off, i) => grid.cols.set(i, colLine(off)));
  if (!grid.refit()) return null;
  // Find the patch's lines in the picture (stones hide some), twice, as the fit improves.
  for (let round = 0; round < 2; round++) {
    for (const isRow of [true, false]) {
      const lines = grid.lines(isRow);
      for (const index of [...lines.keys()]) lines.set(index, nearFit(grid, isRow, index, grid.locate(isRow, index), 0.1));
      if ([...lines.values()].filter(Boolean).length < 3) return null;
      yield;
    }
    if (!grid.refit()) return null;
  }
  // The patch may reach past the board's edge: growth decides on its outer lines, and a line next
  // to the middle one that was not found must pass as a step of growth would.
  for (const isRow of [true, false]) {
    const lines = grid.lines(isRow);
    lines.delete(0);
    lines.delete(4);
    for (const index of [1, 3]) {
      if (!lines.get(index) && evidence(grid, isRow, 2, index - 2).score < STEP_SCORE) lines.delete(index);
    }
  }
  if (!grid.refit()) return null;
  grid.entry = new Map();
  return grid;
}

const SIDES = [
  { key: "top", isRow: true, step: -1 }, { key: "bottom", isRow: true, step: 1 },
  { key: "left", isRow: false, step: -1 }, { key: "right", isRow: false, step: 1 },
];
// Below this a step past the outermost line finds bare wood, not the next line; and below this
// share of lines across running on into the gap, whatever line shows there is none of the grid's.
const STEP_SCORE = 0.3, ACROSS = 0.2;

/**
 * Line `index` as the picture shows it, when it is clear and near the fit (a line found well away
 * from the fit is a row of stones' rims, not the grid's line); else null.
 */
function nearFit(grid, isRow, index, found = grid.locate(isRow, index), least = 0.3) {
  if (!found || found.support < least) return null;
  const [a0, a1] = grid.extent(!isRow);
  const mid = grid.point(isRow, index, (a0 + a1) / 2), after = grid.point(isRow, index + 1, (a0 + a1) / 2);
  const off = Math.abs((mid.x - found.line.px) * found.line.dy - (mid.y - found.line.py) * found.line.dx);
  return off < 0.15 * Math.hypot(after.x - mid.x, after.y - mid.y) ? found.line : null;
}

/**
 * The evidence for a line at `edge + step`: the lines across running on into the gap (in the
 * half next to `edge`, or, where a stone on `edge` hides that half, in the far one) and the line
 * itself; with the line where the picture shows it, or null where only the fit can tell.
 */
function evidence(grid, isRow, edge, step) {
  const next = edge + step;
  const { near, far } = grid.gap(isRow, edge, step);
  const found = grid.locate(isRow, next);
  const line = nearFit(grid, isRow, next, found);
  const support = line ? found.support : grid.presence(isRow, next);
  // A line of the grid has the lines across running on to it: a line-like edge or shadow past the
  // board, however clear, has not.
  const across = near + 0.5 * far;
  return { score: across >= ACROSS ? across + 0.3 * support : 0, line };
}

/** Adds line `index` of one family (found or where the fit puts it); false if the fit fails. */
function addLine(grid, isRow, index, { score, line }) {
  grid.lines(isRow).set(index, line);
  grid.entry.set(`${isRow}:${index}`, score);
  return line ? grid.refit() : true;
}

/** Drops line `index` of one family; false if the fit fails. */
function dropLine(grid, isRow, index) {
  const line = grid.lines(isRow).get(index);
  grid.lines(isRow).delete(index);
  grid.entry.delete(`${isRow}:${index}`);
  return line ? grid.refit() : true;
}

/**
 * Grows the grid a line at a time while the next line is there. A side that stops is tried again
 * after the others grew (its evidence grows with them), until a round adds nothing. Returns the
 * reason each side stopped: "edge" (the board's edge, or 19 lines) or "cut" (the picture ends).
 */
function* grow(grid) {
  const stop = {};
  for (let round = 0; round < 4 * MAX_LINES; round++) {
    let grew = false;
    for (const { key, isRow, step } of SIDES) {
      if (stop[key] === "cut") continue;
      const [lo, hi] = grid.extent(isRow);
      const edge = step < 0 ? lo : hi;
      if (grid.inside(isRow, edge + step) < 0.5) {
        // The next line would leave the picture: a board's edge still, where the lines across
        // stop at this one.
        const { near, nearCount } = grid.gap(isRow, edge, step);
        stop[key] = nearCount >= 3 && near < 0.1 ? "edge" : "cut";
        continue;
      }
      const found = evidence(grid, isRow, edge, step);
      if (hi - lo + 1 >= MAX_LINES) {
        // A full board: the line past this end replaces the far end's when that was a weaker step
        // (the wood past a board's edge sometimes passes for a line, the far end's edge then left).
        const far = step < 0 ? hi : lo;
        const weaker = found.score >= STEP_SCORE && found.score > (grid.entry.get(`${isRow}:${far}`) ?? Infinity) + 0.2;
        if (!weaker || !dropLine(grid, isRow, far) || !addLine(grid, isRow, edge + step, found)) stop[key] = "edge";
        else grew = true;
        continue;
      }
      if (found.score < STEP_SCORE) {
        stop[key] = "edge";
        continue;
      }
      delete stop[key];
      if (!addLine(grid, isRow, edge + step, found)) return null;
      grew = true;
    }
    if (!grew) break;
    yield;
  }
  return stop;
}

const SIZES = [9, 13, 19];

/** The board size n lines most likely are: the usual size within two lines, else n. */
function usual(n) {
  const near = SIZES.filter((size) => Math.abs(size - n) <= 2);
  return near.length === 1 ? near[0] : n;
}

/**
 * Brings a family seen from edge to edge to `target` lines: adds the line past the end with the
 * better evidence (a row of stones or a glare over the outermost line weakens it) or drops the
 * end that was the weaker step. Both ends well seen: the board is of another size.
 */
function* settleFamily(grid, isRow, target) {
  for (let guard = 0; guard < 4; guard++) {
    const [lo, hi] = grid.extent(isRow);
    const n = hi - lo + 1;
    if (n === target) return;
    if (n < target) {
      const options = [[lo, -1], [hi, 1]].filter(([e, step]) => grid.inside(isRow, e + step) >= 0.5)
        .map(([e, step]) => ({ index: e + step, ...evidence(grid, isRow, e, step) }))
        .sort((a, b) => b.score - a.score);
      if (!options.length || options[0].score < 0.12) return;
      if (!addLine(grid, isRow, options[0].index, options[0])) return;
    } else {
      const [a, b] = [lo, hi].map((e) => grid.entry.get(`${isRow}:${e}`) ?? Infinity);
      if (Math.min(a, b) > 0.6) return;
      if (!dropLine(grid, isRow, a < b ? lo : hi)) return;
    }
    yield;
  }
}

/** The usual board sizes: a family seen from edge to edge holds 9, 13 or 19 lines, both the same. */
function* settle(grid, stop) {
  const edged = (isRow) => (isRow ? stop.top === "edge" && stop.bottom === "edge" : stop.left === "edge" && stop.right === "edge");
  const targets = [true, false].map((isRow) => (edged(isRow) ? usual(grid.lines(isRow).size) : null));
  // A square board: a family in doubt takes the other's usual size.
  if (targets[0] !== null && targets[1] !== null && targets[0] !== targets[1]) {
    const known = targets.filter((t) => SIZES.includes(t));
    if (known.length === 1) targets[0] = targets[1] = known[0];
  }
  for (const [i, isRow] of [[0, true], [1, false]]) if (targets[i] !== null) yield* settleFamily(grid, isRow, targets[i]);
}

/** Finds every line again where the final fit puts it, and fits again through them. */
function* refine(grid) {
  for (let round = 0; round < 2; round++) {
    for (const isRow of [true, false]) {
      const keys = [...grid.lines(isRow).keys()];
      for (const [i, index] of keys.entries()) {
        grid.lines(isRow).set(index, nearFit(grid, isRow, index));
        if (i % 5 === 4) yield;
      }
    }
    if (!grid.refit()) return false;
  }
  return true;
}

/**
 * The part of the board a stone on every crossing of which fits in the picture: from the whole
 * board (as far as its edges and size are known), the side with the most crossings without room
 * is dropped until none is left. Returns [u0, u1, v0, v1] or null when fewer than 3 × 3 remain.
 */
function visible(grid, board) {
  let [u0, u1, v0, v1] = board;
  for (;;) {
    if (u1 - u0 < 2 || v1 - v0 < 2) return null;
    const ends = [[false, u0, [v0, v1]], [false, u1, [v0, v1]], [true, v0, [u0, u1]], [true, v1, [u0, u1]]]
      .map(([isRow, index, span], i) => ({ i, out: grid.outside(isRow, index, span) }));
    ends.sort((a, b) => b.out - a.out);
    if (!ends[0].out) return [u0, u1, v0, v1];
    if (ends[0].i === 0) u0++;
    else if (ends[0].i === 1) u1--;
    else if (ends[0].i === 2) v0++;
    else v1--;
  }
}

function describe(grid, stop, k) {
  const [u0, u1] = grid.extent(false), [v0, v1] = grid.extent(true);
  const seen = { top: stop.top !== "cut", bottom: stop.bottom !== "cut", left: stop.left !== "cut", right: stop.right !== "cut" };
  const known = [];
  if (seen.left && seen.right) known.push(u1 - u0 + 1);
  if (seen.top && seen.bottom) known.push(v1 - v0 + 1);
  const lines = known.length ? Math.max(...known) : SIZES.find((n) => n >= Math.max(u1 - u0, v1 - v0) + 1) ?? MAX_LINES;
  // The whole board in grid indices, from the edges seen.
  const span = (lo, hi, a, b) => (a ? [lo, lo + lines - 1] : b ? [hi - lines + 1, hi] : [lo, hi]);
  const board = [...span(u0, u1, seen.left, seen.right), ...span(v0, v1, seen.top, seen.bottom)];
  const part = visible(grid, board);
  if (!part) return null;
  const [a0, a1, b0, b1] = part;
  const corners = [[a0, b0], [a1, b0], [a1, b1], [a0, b1]].map(([u, v]) => {
    const p = grid.map(u, v);
    return { x: (p.x + 0.5) * k - 0.5, y: (p.y + 0.5) * k - 0.5 };
  });
  const edges = {
    top: seen.top && b0 === board[2], bottom: seen.bottom && b1 === board[3],
    left: seen.left && a0 === board[0], right: seen.right && a1 === board[1],
  };
  const cols = a1 - a0 + 1, rows = b1 - b0 + 1;
  return { corners, lines, cols, rows, left: a0 - board[0], top: b0 - board[2], edges };
}

// Where the first patch is looked for, as fractions of the picture: the middle first.
const STARTS = [[0.5, 0.5], [0.35, 0.35], [0.65, 0.35], [0.35, 0.65], [0.65, 0.65], [0.5, 0.3], [0.5, 0.7], [0.3, 0.5], [0.7, 0.5]];

/** A whole board of a usual size, seen to all four edges. */
const whole = (r) => r.edges.top && r.edges.bottom && r.edges.left && r.edges.right && r.cols === r.rows && SIZES.includes(r.cols);

/** Whether two results name the same lines, with corners within a tenth of the grid. */
function agree(a, b) {
  if (a.cols !== b.cols || a.rows !== b.rows || a.left !== b.left || a.top !== b.top || a.lines !== b.lines) return false;
  const unit = Math.hypot(a.corners[1].x - a.corners[0].x, a.corners[1].y - a.corners[0].y) / (a.cols - 1);
  return a.corners.every((p, i) => Math.hypot(p.x - b.corners[i].x, p.y - b.corners[i].y) < 0.1 * unit);
}

/**
 * The corner search in steps: a generator that yields between pieces of work of a few dozen
 * milliseconds at most (so a caller without a Worker can run it in slices) and returns what
 * `findCorners` returns.
 */
export function* searchCorners(image) {
  const width = image?.width | 0, height = image?.height | 0;
  if (!image?.data || width < 16 || height < 16 || image.data.length < width * height * 4) return null;
  const work = reduce(image);
  yield;
  const maps = { across: valleys(work, 0, 1) };
  yield;
  maps.along = valleys(work, 1, 0);
  yield;
  // Starts that fail on a glare or a pattern of stones grow a grid of their own: the answer is the
  // grid most starts agree on (two for a whole board, three for a part), else the largest.
  const found = [];
  for (const [fx, fy] of STARTS) {
    const grid = yield* seed(new Grid(work, maps), Math.round(work.w * fx), Math.round(work.h * fy));
    if (!grid) continue;
    const stop = yield* grow(grid);
    if (!stop) continue;
    yield* settle(grid, stop);
    if (!(yield* refine(grid))) continue;
    const result = describe(grid, stop, work.k);
    if (!result) continue;
    const votes = found.filter((other) => agree(result, other.result));
    for (const other of votes) other.votes++;
    found.push({ result, votes: votes.length + 1 });
    if (votes.length + 1 >= (whole(result) ? 2 : 3)) return result;
  }
  const rank = ({ result, votes }) => votes * 10000 + (whole(result) ? 1000 : 0) + result.cols * result.rows;
  return found.sort((a, b) => rank(b) - rank(a))[0]?.result ?? null;
}

/**
 * Finds the board's grid in `image` ({width, height, data} RGBA, as recognition takes it).
 * Returns {corners: [top-left, top-right, bottom-right, bottom-left] intersections in picture
 * pixels, lines: the board's size as far as the picture shows it, cols and rows: the lines found
 * each way, left and top: where they start on the board, edges: {top, right, bottom, left} true
 * where the board's edge was seen (false where the picture cuts the board)}, or null.
 */
export function findCorners(image) {
  const steps = searchCorners(image);
  for (;;) {
    const { done, value } = steps.next();
    if (done) return value;
  }
}
