// Finds a board's grid in a picture: its four corner intersections and how many lines it shows.
// The picture is reduced to a grey image of at most 720 px, where thin dark lines stand out as
// valleys; the line pattern in the middle of the picture gives a first 3 × 3 patch of the grid, and
// the patch grows one line at a time in each direction, through a projective fit of every line
// found so far, while the next line is there and the lines across it continue up to it. A board's
// edge is where they stop; a picture's edge where the next line would leave the picture.
// Pure and without a document: runs in the page, in a module Worker or in Node.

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

/** Bilinear read of a response map; 0 outside. */
function at(map, w, h, x, y) {
  if (!(x >= 0 && y >= 0 && x < w - 1 && y < h - 1)) return 0;
  const x0 = Math.floor(x), y0 = Math.floor(y), fx = x - x0, fy = y - y0, i = y0 * w + x0;
  return (map[i] * (1 - fx) + map[i + 1] * fx) * (1 - fy) + (map[i + w] * (1 - fx) + map[i + w + 1] * fx) * fy;
}

/**
 * The lines of one family in a window around (cx, cy): the angle (radians, from the window's axis)
 * at which the response summed along lines is most peaked, the period of those lines in pixels
 * and the offsets of the lines found, relative to the window's centre.
 */
function pattern(map, w, h, cx, cy, half, across) {
  let best = null;
  const bins = 2 * half + 1;
  for (let deg = -14; deg <= 14; deg += 1) {
    const a = (deg * Math.PI) / 180, c = Math.cos(a), s = Math.sin(a);
    const profile = new Float32Array(bins);
    for (let y = Math.max(3, cy - half); y < Math.min(h - 3, cy + half); y++) {
      for (let x = Math.max(3, cx - half); x < Math.min(w - 3, cx + half); x++) {
        const v = map[y * w + x];
        if (v < 0.04) continue;
        const dx = x - cx, dy = y - cy;
        // Distance across the lines: along y for lines running across the picture, along x otherwise.
        const p = across ? dy * c - dx * s : dx * c + dy * s;
        const bin = Math.round(p) + half;
        if (bin >= 0 && bin < bins) profile[bin] += v;
      }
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
  const offsets = [-1, 0, 1].map((j) => phase + (k + j) * period - half);
  return { angle: best.angle, period, offsets };
}

/** Solves a small linear system by Gauss–Jordan elimination; null when singular. */
function solve(a, b) {
  const n = b.length;
  const m = a.map((row, i) => [...row, b[i]]);
  for (let i = 0; i < n; i++) {
    let p = i;
    for (let r = i + 1; r < n; r++) if (Math.abs(m[r][i]) > Math.abs(m[p][i])) p = r;
    if (Math.abs(m[p][i]) < 1e-12) return null;
    [m[i], m[p]] = [m[p], m[i]];
    for (let r = 0; r < n; r++) {
      if (r === i) continue;
      const f = m[r][i] / m[i][i];
      if (f) for (let c = i; c <= n; c++) m[r][c] -= f * m[i][c];
    }
  }
  return m.map((row, i) => row[n] / row[i]);
}

/** Least-squares homography from grid points (u, v) to picture points (x, y); null if degenerate. */
function homography(pairs) {
  // Normalise the picture points for a well-conditioned system.
  const mx = pairs.reduce((s, p) => s + p.x, 0) / pairs.length, my = pairs.reduce((s, p) => s + p.y, 0) / pairs.length;
  const sc = pairs.reduce((s, p) => s + Math.hypot(p.x - mx, p.y - my), 0) / pairs.length || 1;
  const ata = Array.from({ length: 8 }, () => new Array(8).fill(0)), atb = new Array(8).fill(0);
  const add = (row, value) => {
    for (let i = 0; i < 8; i++) {
      atb[i] += row[i] * value;
      for (let j = 0; j < 8; j++) ata[i][j] += row[i] * row[j];
    }
  };
  for (const { u, v, x, y } of pairs) {
    const X = (x - mx) / sc, Y = (y - my) / sc;
    add([u, v, 1, 0, 0, 0, -X * u, -X * v], X);
    add([0, 0, 0, u, v, 1, -Y * u, -Y * v], Y);
  }
  const h = solve(ata, atb);
  if (!h) return null;
  const map = (u, v) => {
    const d = h[6] * u + h[7] * v + 1;
    return { x: ((h[0] * u + h[1] * v + h[2]) / d) * sc + mx, y: ((h[3] * u + h[4] * v + h[5]) / d) * sc + my };
  };
  return map;
}

const cross = (a, b) => {
  // Intersection of lines given as {px, py, dx, dy} (point and direction).
  const det = a.dx * b.dy - a.dy * b.dx;
  if (Math.abs(det) < 1e-9) return null;
  const t = ((b.px - a.px) * b.dy - (b.py - a.py) * b.dx) / det;
  return { x: a.px + t * a.dx, y: a.py + t * a.dy };
};

/**
 * The grid growing from a seed: lines of both families by index, the fit through them and the
 * reason each side stopped ("edge": no line, or the lines across stop; "cut": the picture ends).
 */
class Grid {
  constructor(work, maps) {
    Object.assign(this, work, maps);
    this.rows = new Map(); // v → line
    this.cols = new Map(); // u → line
    this.map = null;
  }

  extent(lines) {
    const keys = [...lines.keys()];
    return [Math.min(...keys), Math.max(...keys)];
  }

  /**
   * Looks for the line of one family at index `index` (rows: v = index) along the extent of the
   * other family: at points an eighth of a unit apart, the valleys within 0.3 units of the fit.
   * Returns {line, support, inside} or null.
   */
  probe(isRow, index) {
    const { w, h } = this;
    const map = isRow ? this.across : this.along;
    const [a0, a1] = this.extent(isRow ? this.cols : this.rows);
    const candidates = [];
    let samples = 0, inside = 0;
    for (let t = a0; t <= a1 + 1e-9; t += 0.125) {
      const [u, v] = isRow ? [t, index] : [index, t];
      const p = this.map(u, v);
      const q = isRow ? this.map(u, v + 1) : this.map(u + 1, v);
      samples++;
      // A line counts only with room for a stone on it inside the picture.
      const room = Math.max(2, 0.5 * Math.hypot(q.x - p.x, q.y - p.y));
      if (!(p.x >= room && p.y >= room && p.x <= w - 1 - room && p.y <= h - 1 - room)) continue;
      inside++;
      // The three strongest valleys within 0.3 units of the fit, each a local maximum.
      const nx = q.x - p.x, ny = q.y - p.y, s = Math.hypot(nx, ny);
      const ux = nx / s, uy = ny / s;
      const steps = [];
      for (let d = -0.3 * s; d <= 0.3 * s; d += 0.5) steps.push([d, at(map, w, h, p.x + ux * d, p.y + uy * d)]);
      const peaks = steps.filter(([, r], i) => r > 0.06 && r >= (steps[i - 1]?.[1] ?? 0) && r >= (steps[i + 1]?.[1] ?? 0));
      peaks.sort((a, b) => b[1] - a[1]);
      candidates.push(peaks.slice(0, 3).map(([d]) => ({ x: p.x + ux * d, y: p.y + uy * d })));
    }
    if (inside < 0.95 * samples) return { line: null, support: 0, inside: inside / samples };
    const e0 = isRow ? this.map(a0, index) : this.map(index, a0), e1 = isRow ? this.map(a1, index) : this.map(index, a1);
    const mid = isRow ? this.map((a0 + a1) / 2, index) : this.map(index, (a0 + a1) / 2);
    const next = isRow ? this.map((a0 + a1) / 2, index + 1) : this.map(index + 1, (a0 + a1) / 2);
    const line = consensus(candidates, Math.atan2(e1.y - e0.y, e1.x - e0.x), mid, Math.hypot(next.x - mid.x, next.y - mid.y));
    return { line: line?.line ?? null, support: (line?.count ?? 0) / samples, inside: 1 };
  }

  /**
   * How far the other family's lines run on past the line at `edge` towards `edge + step`: the
   * share of them that still show in the near half of the gap (0.15 to 0.45 units out), where
   * coordinates or other marks beside a board never are. Stones at the edge hide some, as they do
   * inside the board; past the board's edge none show.
   */
  continuation(isRow, edge, step) {
    const { w, h } = this;
    const map = isRow ? this.along : this.across;
    const [a0, a1] = this.extent(isRow ? this.cols : this.rows);
    let hits = 0, n = 0;
    for (let k = a0; k <= a1; k++) {
      let seen = 0;
      for (const f of [0.15, 0.25, 0.35, 0.45]) {
        const [u, v] = isRow ? [k, edge + f * step] : [edge + f * step, k];
        const p = this.map(u, v), q = isRow ? this.map(u + 1, v) : this.map(u, v + 1);
        const nx = q.x - p.x, ny = q.y - p.y, s = Math.hypot(nx, ny);
        let best = 0;
        const reach = Math.max(1.5, 0.05 * s);
        for (let d = -reach; d <= reach; d += 0.5) best = Math.max(best, at(map, w, h, p.x + (nx / s) * d, p.y + (ny / s) * d));
        if (best > 0.12) seen++;
      }
      n++;
      // A stone at the edge hides the whole near half; noise shows here and there.
      if (seen >= 3) hits++;
    }
    return n ? hits / n : 0;
  }

  refit() {
    const pairs = [];
    for (const [v, row] of this.rows) {
      for (const [u, col] of this.cols) {
        const p = cross(row, col);
        if (p) pairs.push({ u, v, ...p });
      }
    }
    const map = homography(pairs);
    if (map) this.map = map;
    return Boolean(map);
  }
}

/**
 * The straight line that most of the samples' candidate points lie on (within 1.2 px), by trying
 * lines within 3° of `angle` through pairs of candidates half the samples apart, those far from
 * the fit's point `mid` (in units of `unit` px) counting less; then fitted to those points.
 * Returns {line, count} or null.
 */
function consensus(candidates, angle, mid, unit) {
  const ax = Math.cos(angle), ay = Math.sin(angle);
  const n = candidates.length;
  if (n < 4) return null;
  let best = null;
  const half = n >> 1;
  for (let i = 0; i + half < n; i++) {
    for (const a of candidates[i]) {
      for (const b of candidates[i + half]) {
        const len = Math.hypot(b.x - a.x, b.y - a.y);
        if (len < 1) continue;
        const dx = (b.x - a.x) / len, dy = (b.y - a.y) / len;
        // Within 3° of the fit's direction.
        if (Math.abs(dx * ay - dy * ax) > 0.052) continue;
        let count = 0;
        for (const list of candidates) {
          if (list.some((p) => Math.abs((p.x - a.x) * dy - (p.y - a.y) * dx) < 1.2)) count++;
        }
        // Lines away from the fit count less: a row of stones' rims can be as straight.
        const off = Math.abs((mid.x - a.x) * dy - (mid.y - a.y) * dx) / unit;
        const score = count * (1 - off / 0.6);
        if (!best || score > best.score) best = { score, count, a, dx, dy };
      }
    }
  }
  if (!best || best.count < 3) return null;
  const points = [];
  for (const list of candidates) {
    let pick = null, dist = 1.2;
    for (const p of list) {
      const d = Math.abs((p.x - best.a.x) * best.dy - (p.y - best.a.y) * best.dx);
      if (d < dist) {
        dist = d;
        pick = p;
      }
    }
    if (pick) points.push(pick);
  }
  return { line: tls(points), count: best.count };
}

/** Total least-squares line through points, after dropping those far from a first fit; or null. */
function fitLine(points) {
  if (points.length < 3) return null;
  let line = tls(points);
  for (let round = 0; round < 2 && line; round++) {
    const d = points.map((p) => Math.abs((p.x - line.px) * line.dy - (p.y - line.py) * line.dx));
    const limit = Math.max(1, 2.5 * [...d].sort((a, b) => a - b)[Math.floor(d.length / 2)]);
    const kept = points.filter((_, i) => d[i] <= limit);
    if (kept.length < 3) break;
    line = tls(kept);
  }
  return line;
}

function tls(points) {
  const n = points.length;
  const mx = points.reduce((s, p) => s + p.x, 0) / n, my = points.reduce((s, p) => s + p.y, 0) / n;
  let sxx = 0, syy = 0, sxy = 0;
  for (const p of points) {
    sxx += (p.x - mx) ** 2;
    syy += (p.y - my) ** 2;
    sxy += (p.x - mx) * (p.y - my);
  }
  const angle = 0.5 * Math.atan2(2 * sxy, sxx - syy);
  return { px: mx, py: my, dx: Math.cos(angle), dy: Math.sin(angle) };
}

/** A first 3 × 3 patch of lines around (cx, cy), or null. */
function seed(grid, cx, cy) {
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
  // Refine the seed's own lines once against the picture.
  for (const [isRow, lines] of [[true, grid.rows], [false, grid.cols]]) {
    for (const index of [...lines.keys()]) {
      const found = grid.probe(isRow, index);
      if (!found.line || found.support < 0.1) return null;
      lines.set(index, found.line);
    }
  }
  return grid.refit() ? grid : null;
}

/**
 * Grows the grid a line at a time while the next line is there and the lines across reach it. A
 * side that stops is tried again after the others grew (its evidence grows with them), until a
 * round adds nothing.
 */
function grow(grid) {
  const sides = [
    { key: "top", isRow: true, step: -1 }, { key: "bottom", isRow: true, step: 1 },
    { key: "left", isRow: false, step: -1 }, { key: "right", isRow: false, step: 1 },
  ];
  const stop = {};
  const support = [];
  for (let round = 0; round < 4 * MAX_LINES; round++) {
    let grew = false;
    for (const { key, isRow, step } of sides) {
      if (stop[key] === "cut") continue;
      const lines = isRow ? grid.rows : grid.cols;
      if (lines.size >= MAX_LINES) {
        stop[key] = "edge";
        continue;
      }
      const [lo, hi] = grid.extent(lines);
      const edge = step < 0 ? lo : hi;
      const next = edge + step;
      const found = grid.probe(isRow, next);
      if (found.inside < 1) {
        stop[key] = "cut";
        continue;
      }
      const usual = support.length ? support.slice().sort((a, b) => a - b)[support.length >> 1] : 0.5;
      const runs = grid.continuation(isRow, edge, step);
      const inner = grid.continuation(isRow, edge, -step);
      if (!found.line || found.support < Math.max(0.15, 0.45 * usual) || runs < Math.max(0.12, 0.35 * inner)) {
        stop[key] = "edge";
        continue;
      }
      delete stop[key];
      lines.set(next, found.line);
      if (!grid.refit()) return null;
      support.push(found.support);
      grew = true;
    }
    if (!grew) break;
  }
  grid.stop = stop;
  return grid;
}

/**
 * Finds the board's grid in `image` ({width, height, data} RGBA, as recognition takes it).
 * Returns {corners: [top-left, top-right, bottom-right, bottom-left] intersections in picture
 * pixels, lines: the board's size as far as the picture shows it, cols and rows: the lines found
 * each way, left and top: where they start on the board, edges: {top, right, bottom, left} true
 * where the board's edge was seen (false where the picture cuts the board)}, or null.
 */
export function findCorners(image) {
  const width = image?.width | 0, height = image?.height | 0;
  if (!image?.data || width < 16 || height < 16 || image.data.length < width * height * 4) return null;
  const work = reduce(image);
  const maps = { across: valleys(work, 0, 1), along: valleys(work, 1, 0) };
  let best = null;
  const starts = [[0.5, 0.5], [0.35, 0.35], [0.65, 0.35], [0.35, 0.65], [0.65, 0.65], [0.5, 0.3], [0.5, 0.7], [0.3, 0.5], [0.7, 0.5]];
  for (const [fx, fy] of starts) {
    const grid = seed(new Grid(work, maps), Math.round(work.w * fx), Math.round(work.h * fy));
    if (!grid || !grow(grid)) continue;
    const count = grid.rows.size * grid.cols.size;
    if (!best || count > best.count) best = { grid, count };
    if (grid.rows.size >= 9 && grid.cols.size >= 9 && !Object.values(grid.stop).includes("cut")) break;
  }
  if (!best || best.grid.rows.size < 3 || best.grid.cols.size < 3) return null;
  return describe(best.grid, work.k);
}

function describe(grid, k) {
  const [u0, u1] = grid.extent(grid.cols), [v0, v1] = grid.extent(grid.rows);
  const corners = [[u0, v0], [u1, v0], [u1, v1], [u0, v1]].map(([u, v]) => {
    const p = grid.map(u, v);
    return { x: (p.x + 0.5) * k - 0.5, y: (p.y + 0.5) * k - 0.5 };
  });
  const cols = u1 - u0 + 1, rows = v1 - v0 + 1;
  const s = grid.stop;
  const edges = { top: s.top !== "cut", bottom: s.bottom !== "cut", left: s.left !== "cut", right: s.right !== "cut" };
  const known = [];
  if (edges.left && edges.right) known.push(cols);
  if (edges.top && edges.bottom) known.push(rows);
  const lines = known.length ? Math.max(...known) : [9, 13, 19].find((n) => n >= Math.max(cols, rows)) ?? MAX_LINES;
  const left = edges.left || !edges.right ? 0 : lines - cols;
  const top = edges.top || !edges.bottom ? 0 : lines - rows;
  return { corners, lines, cols, rows, left, top, edges };
}
