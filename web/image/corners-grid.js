// A board's grid as the corner search builds it in a reduced grey picture: the lines of both
// families by index, the projective fit through their crossings, and what the picture shows of a
// line at any index. Rows run across the picture (v fixed), columns down it (u fixed). Pure: no
// document.

/** Bilinear read of a response map; 0 outside. */
export function at(map, w, h, x, y) {
  if (!(x >= 0 && y >= 0 && x < w - 1 && y < h - 1)) return 0;
  const x0 = Math.floor(x), y0 = Math.floor(y), fx = x - x0, fy = y - y0, i = y0 * w + x0;
  return (map[i] * (1 - fx) + map[i + 1] * fx) * (1 - fy) + (map[i + w] * (1 - fx) + map[i + w + 1] * fx) * fy;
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
export function homography(pairs) {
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
  return (u, v) => {
    const d = h[6] * u + h[7] * v + 1;
    return { x: ((h[0] * u + h[1] * v + h[2]) / d) * sc + mx, y: ((h[3] * u + h[4] * v + h[5]) / d) * sc + my };
  };
}

/** Intersection of two lines given as {px, py, dx, dy} (point and direction); null if parallel. */
function cross(a, b) {
  const det = a.dx * b.dy - a.dy * b.dx;
  if (Math.abs(det) < 1e-9) return null;
  const t = ((b.px - a.px) * b.dy - (b.py - a.py) * b.dx) / det;
  return { x: a.px + t * a.dx, y: a.py + t * a.dy };
}

/** Total least-squares line through points. */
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

/**
 * The straight line that most samples' candidate points lie on (within 1.2 px), by trying lines
 * within 3° of `angle` through pairs of candidates half the samples apart, those far from the
 * fit's point `mid` (in units of `unit` px) counting less; then fitted to those points.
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

// Scratch space for the responses across a line.
let profile = new Float32Array(256);

// Where along the gap between two lines the lines across are looked for: the half next to the
// line the step starts from, and the far half.
const NEAR_HALF = [0.15, 0.25, 0.35, 0.45];
const FAR_HALF = [0.55, 0.65, 0.75, 0.85];

/**
 * The grid growing from a seed. `rows` and `cols` map an index to its line as found in the
 * picture ({px, py, dx, dy}), or to null for a line taken where the fit puts it (hidden by stones
 * or a glare); the fit runs through the crossings of the found lines only.
 */
export class Grid {
  constructor({ w, h }, { across, along }) {
    Object.assign(this, { w, h, across, along });
    this.rows = new Map();
    this.cols = new Map();
    this.map = null;
  }

  lines(isRow) {
    return isRow ? this.rows : this.cols;
  }

  extent(isRow) {
    const keys = [...this.lines(isRow).keys()];
    return [Math.min(...keys), Math.max(...keys)];
  }

  /** The picture point at position t along line `index` of one family. */
  point(isRow, index, t) {
    return isRow ? this.map(t, index) : this.map(index, t);
  }

  /**
   * How many crossings of line `index` with the lines `span` of the other family (by default all
   * of them) leave no room in the picture for a stone.
   */
  outside(isRow, index, [a0, a1] = this.extent(!isRow)) {
    let n = 0;
    for (let t = a0; t <= a1; t++) {
      const [u, v] = isRow ? [t, index] : [index, t];
      const p = this.map(u, v), a = this.map(u + 0.5, v + 0.5), b = this.map(u - 0.5, v - 0.5);
      const m = Math.max(2, 0.35 * Math.hypot(a.x - b.x, a.y - b.y));
      if (!(p.x >= m && p.y >= m && p.x <= this.w - 1 - m && p.y <= this.h - 1 - m)) n++;
    }
    return n;
  }

  /** The share of the crossings of line `index` with the other family that lie in the picture. */
  inside(isRow, index) {
    const [a0, a1] = this.extent(!isRow);
    let n = 0;
    for (let t = a0; t <= a1; t++) n += this.within(this.point(isRow, index, t));
    return n / (a1 - a0 + 1);
  }

  within(p) {
    return p.x >= 3 && p.y >= 3 && p.x <= this.w - 4 && p.y <= this.h - 4;
  }

  /**
   * Whether `map` shows a line within a few pixels of p, looking across towards q (the same
   * point on the next line); null when p lies outside the picture.
   */
  shows(map, p, q) {
    if (!this.within(p)) return null;
    const nx = q.x - p.x, ny = q.y - p.y, s = Math.hypot(nx, ny) || 1;
    const reach = Math.max(1.5, 0.06 * s);
    for (let d = -reach; d <= reach; d += 0.5) {
      if (at(map, this.w, this.h, p.x + (nx / s) * d, p.y + (ny / s) * d) > 0.12) return true;
    }
    return false;
  }

  /** The share of points along line `index` (an eighth of a unit apart) where the picture shows it. */
  presence(isRow, index) {
    const [a0, a1] = this.extent(!isRow);
    const map = isRow ? this.across : this.along;
    let hits = 0, count = 0;
    for (let t = a0; t <= a1 + 1e-9; t += 0.125) {
      const seen = this.shows(map, this.point(isRow, index, t), this.point(isRow, index + 1, t));
      if (seen === null) continue;
      count++;
      hits += seen;
    }
    return count ? hits / count : 0;
  }

  /**
   * How the lines across run on from line `edge` towards `edge + step`: the share of them seen in
   * the half of the gap next to `edge` (`near`, of `nearCount` lines in the picture there) and in
   * the far half (`far`). Past a board's edge lies bare wood, so the near half shows none. Lines
   * across that leave the picture in a half count for neither share of that half.
   */
  gap(isRow, edge, step) {
    const [a0, a1] = this.extent(!isRow);
    const map = isRow ? this.along : this.across;
    const seen = (k, fractions) => {
      let n = 0;
      for (const f of fractions) {
        const [u, v] = isRow ? [k, edge + f * step] : [edge + f * step, k];
        const p = this.map(u, v), q = isRow ? this.map(u + 1, v) : this.map(u, v + 1);
        const shown = this.shows(map, p, q);
        if (shown === null) return null;
        n += shown;
      }
      return n >= 3;
    };
    let near = 0, far = 0, nearCount = 0, farCount = 0;
    for (let k = a0; k <= a1; k++) {
      const a = seen(k, NEAR_HALF), b = seen(k, FAR_HALF);
      if (a !== null) {
        nearCount++;
        near += a;
      }
      if (b !== null) {
        farCount++;
        far += b;
      }
    }
    return { near: nearCount ? near / nearCount : 0, far: farCount ? far / farCount : 0, nearCount };
  }

  /**
   * The line of one family at `index` as the picture shows it near the fit: at points an eighth of
   * a unit apart, the three strongest valleys within 0.3 units, and the straight line most of them
   * lie on. Returns {line, support} (support: the share of points on it) or null.
   */
  locate(isRow, index) {
    const { w, h } = this;
    const map = isRow ? this.across : this.along;
    const [a0, a1] = this.extent(!isRow);
    const candidates = [];
    for (let t = a0; t <= a1 + 1e-9; t += 0.125) {
      const p = this.point(isRow, index, t), q = this.point(isRow, index + 1, t);
      if (!this.within(p)) continue;
      const s = Math.hypot(q.x - p.x, q.y - p.y), ux = (q.x - p.x) / s, uy = (q.y - p.y) / s;
      // Responses half a pixel apart; the three strongest local maxima above 0.06.
      const n = Math.floor((0.6 * s) / 0.5) + 1, d0 = -0.3 * s;
      if (profile.length < n) profile = new Float32Array(2 * n);
      for (let i = 0; i < n; i++) profile[i] = at(map, w, h, p.x + ux * (d0 + 0.5 * i), p.y + uy * (d0 + 0.5 * i));
      const top = [-1, -1, -1], strength = [0, 0, 0];
      for (let i = 0; i < n; i++) {
        const r = profile[i];
        if (!(r > 0.06 && r > strength[2]) || (i > 0 && profile[i - 1] > r) || (i < n - 1 && profile[i + 1] > r)) continue;
        let j = 2;
        while (j > 0 && strength[j - 1] < r) {
          strength[j] = strength[j - 1];
          top[j] = top[j - 1];
          j--;
        }
        strength[j] = r;
        top[j] = i;
      }
      const points = [];
      for (const i of top) if (i >= 0) points.push({ x: p.x + ux * (d0 + 0.5 * i), y: p.y + uy * (d0 + 0.5 * i) });
      candidates.push(points);
    }
    const e0 = this.point(isRow, index, a0), e1 = this.point(isRow, index, a1);
    const mid = this.point(isRow, index, (a0 + a1) / 2), next = this.point(isRow, index + 1, (a0 + a1) / 2);
    const found = consensus(candidates, Math.atan2(e1.y - e0.y, e1.x - e0.x), mid, Math.hypot(next.x - mid.x, next.y - mid.y));
    return found ? { line: found.line, support: found.count / candidates.length } : null;
  }

  /** The line at `index` where the fit puts it. */
  predicted(isRow, index) {
    const [a0, a1] = this.extent(!isRow);
    const p = this.point(isRow, index, a0), q = this.point(isRow, index, a1);
    const len = Math.hypot(q.x - p.x, q.y - p.y) || 1;
    return { px: p.x, py: p.y, dx: (q.x - p.x) / len, dy: (q.y - p.y) / len };
  }

  /** Fits the mapping through the crossings of the found lines; false when they are degenerate. */
  refit() {
    const pairs = [];
    for (const [v, row] of this.rows) {
      if (!row) continue;
      for (const [u, col] of this.cols) {
        const p = col && cross(row, col);
        if (p) pairs.push({ u, v, ...p });
      }
    }
    const map = pairs.length >= 4 ? homography(pairs) : null;
    if (map) this.map = map;
    return Boolean(map);
  }
}
