// Seeded photos of boards in uneven light, rendered by casting one ray per sub-pixel: a wooden
// board with grain and lines on a table, thick stones (flattened spheroids) shaded by one light and
// casting soft shadows, seen by a pinhole camera tilted towards the near edge and rolled a little.
// The light over the scene can fall off in a gradient, a soft shadow can lie over a third of the
// board, a glare spot can brighten part of the picture, and the white balance can be warm or cool.
// Screenshots of flat boards with coordinates are drawn too. Each picture knows its truth: the
// board, the visible range and its corner intersections in picture pixels.
import { random, randomLine } from "../core/games.mjs";
import { execFileSync } from "node:child_process";
import { onText } from "./glyphs.mjs";

const clamp = (x, lo, hi) => (x < lo ? lo : x > hi ? hi : x);
const smooth = (e0, e1, x) => {
  const t = clamp((x - e0) / (e1 - e0), 0, 1);
  return t * t * (3 - 2 * t);
};
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const norm = (a) => {
  const l = Math.hypot(a[0], a[1], a[2]);
  return [a[0] / l, a[1] / l, a[2] / l];
};

/** A seeded position of a random game: cols × rows = size × size, 0 empty, 1 black, 2 white. */
export function position(size, seed, fill = 0.45) {
  const rand = random(seed);
  const moves = Math.round(size * size * (fill * (0.7 + rand() * 0.6)));
  return Array.from(randomLine(moves, { size, seed }).final.board);
}

const TABLES = {
  plain: (X, Y, rand) => [58 + rand * 8, 48 + rand * 6, 40 + rand * 5],
  // Planks with dark gaps every 2.6 units, running across the picture.
  planks: (X, Y, rand) => {
    const gap = Math.abs(((Y + 100) % 2.6) - 1.3) > 1.24 ? 0.45 : 1;
    const grain = 1 + 0.08 * Math.sin(X * 9 + Math.sin(Y * 3) * 2);
    return [150 * gap * grain, 105 * gap * grain, 70 * gap * grain + rand * 4];
  },
  // A checked cloth of red and white bands 1.3 units wide.
  cloth: (X, Y) => {
    const a = Math.floor((X + 100) / 1.3) % 2, b = Math.floor((Y + 100) / 1.3) % 2;
    const k = (a + b) / 2;
    return [235 - 60 * k, 230 - 170 * k, 225 - 165 * k];
  },
};

/**
 * The scene of one photo from its options: {size, board, seed, tilt (degrees), roll (degrees),
 * distance (board widths), width, height, cut (fraction of the board pushed out of the picture,
 * towards the lower right), table, gradient, shadow, glare, cast ("warm", "cool" or none),
 * ambient (light on the stones' shaded side), height (of a stone, in grid units)}.
 */
function camera(o, extent) {
  const tilt = (o.tilt * Math.PI) / 180, roll = (o.roll * Math.PI) / 180;
  const centre = [extent / 2 + o.cut * extent, (extent / 2) * o.aspect + o.cut * extent * o.aspect, 0];
  const distance = o.distance * extent;
  const C = [centre[0], centre[1] + distance * Math.sin(tilt), distance * Math.cos(tilt)];
  const F = norm([centre[0] - C[0], centre[1] - C[1], centre[2] - C[2]]);
  const R0 = [1, 0, 0];
  const D0 = [R0[1] * F[2] - R0[2] * F[1], R0[2] * F[0] - R0[0] * F[2], R0[0] * F[1] - R0[1] * F[0]];
  const c = Math.cos(roll), s = Math.sin(roll);
  const R = R0.map((x, i) => x * c + D0[i] * s);
  const D = R0.map((x, i) => -x * s + D0[i] * c);
  const project = (P, f, cx, cy) => {
    const d = [P[0] - C[0], P[1] - C[1], P[2] - C[2]];
    const z = dot(d, F);
    return [cx + (f * dot(d, R)) / z, cy + (f * dot(d, D)) / z];
  };
  return { C, F, R, D, project };
}

export function renderPhoto(o) {
  const size = o.size;
  const n1 = size - 1;
  const margin = o.margin ?? 0.7;
  const aspect = o.aspect ?? 1.04;
  const opts = { tilt: 0, roll: 0, distance: 2, cut: 0, aspect, ...o };
  const extent = n1 + 2 * margin;
  const cam = camera(opts, extent);
  // Focal length: the wood's corners fill the picture but for a padding (or overflow when cut).
  const [lo, hiX, hiY] = [-margin, n1 + margin, (n1 + margin) * aspect];
  const wood = [[lo, lo * aspect], [hiX, lo * aspect], [hiX, hiY], [lo, hiY]];
  const [W, H] = [o.width, o.height];
  const unit = wood.map(([X, Y]) => cam.project([X, Y, 0], 1, 0, 0));
  const xs = unit.map((p) => p[0]), ys = unit.map((p) => p[1]);
  const pad = o.cut ? 1.1 : o.pad ?? 0.86;
  const f = pad * Math.min(W / (Math.max(...xs) - Math.min(...xs)), H / (Math.max(...ys) - Math.min(...ys)));
  const midX = (Math.max(...xs) + Math.min(...xs)) / 2, midY = (Math.max(...ys) + Math.min(...ys)) / 2;
  const cx = W / 2 - (o.cut ? 0 : f * midX), cy = H / 2 - (o.cut ? 0 : f * midY);
  const { C, F, R, D } = cam;
  const rand = random(o.seed);
  const board = o.board;
  const jitter = board.map(() => [(rand() - 0.5) * 0.08, (rand() - 0.5) * 0.08]);
  const radius = 0.475, tall = o.stoneHeight ?? 0.36, lineWidth = o.lineWidth ?? 0.045;
  const light = norm(o.light ?? [-0.45, -0.6, 0.75]);
  const shadowShift = [(-light[0] / light[2]) * tall * 0.55, (-light[1] / light[2]) * tall * 0.55];
  const ambient = o.ambient ?? 0.62;
  const grain = 0.5 + rand() * 2, woodBase = [214 + rand() * 16, 170 + rand() * 16, 100 + rand() * 20];
  const table = TABLES[o.table ?? "plain"];
  const gx = -margin, gy = -margin * aspect;
  // The light over the scene at world (X, Y): gradient, then a soft shadow.
  const gradDir = [Math.cos(o.gradientAngle ?? 0.6), Math.sin(o.gradientAngle ?? 0.6)];
  const shadowDir = [Math.cos(o.shadowAngle ?? 2.2), Math.sin(o.shadowAngle ?? 2.2)];
  const proj = (X, Y) => (X - n1 / 2) * shadowDir[0] + (Y - (n1 * aspect) / 2) * shadowDir[1];
  const reach = Math.abs(shadowDir[0]) * n1 / 2 + Math.abs(shadowDir[1]) * n1 * aspect / 2;
  const lightAt = (X, Y) => {
    let k = 1;
    if (o.gradient) {
      const t = ((X - n1 / 2) * gradDir[0] + (Y - (n1 * aspect) / 2) * gradDir[1]) / (n1 * 0.71) + 0.5;
      k *= 1 - o.gradient * clamp(t, 0, 1);
    }
    // The shadow's edge lies a third of the way across the board, from the far side of shadowDir.
    if (o.shadow) k *= 1 - o.shadow * smooth(reach / 3 - 1, reach / 3 + 1, proj(X, Y));
    return k;
  };
  const stoneAt = (u, v) => (u >= 0 && v >= 0 && u <= n1 && v <= n1 ? board[v * size + u] : 0);

  const shadeStone = (colour, P, S, dir) => {
    const h2 = tall / 2;
    const nrm = norm([(P[0] - S[0]) / (radius * radius), (P[1] - S[1]) / (radius * radius), (P[2] - h2) / (h2 * h2)]);
    const diff = Math.max(0, dot(nrm, light));
    const refl = 2 * dot(nrm, light);
    const r = [refl * nrm[0] - light[0], refl * nrm[1] - light[1], refl * nrm[2] - light[2]];
    const spec = Math.max(0, -dot(r, dir)) ** 24;
    if (colour === 1) {
      const k = 22 * (0.8 + 0.6 * diff) + 150 * spec;
      return [k, k, k * 1.05];
    }
    const k = ambient + (1 - ambient) * diff;
    return [240 * k + 30 * spec, 238 * k + 30 * spec, 230 * k + 30 * spec];
  };

  const woodColour = (X, Y) => {
    const u = X, v = Y / aspect;
    const g = 1 + 0.05 * Math.sin((u * 0.7 + v * 5.3 + Math.sin(u * 0.9) * 1.7) * grain)
      + 0.03 * Math.sin(v * 23 + u * 2.1);
    let c = [woodBase[0] * g, woodBase[1] * g, woodBase[2] * g];
    const fu = Math.round(u), fv = Math.round(v);
    const onV = fu >= 0 && fu <= n1 && v >= -lineWidth && v <= n1 + lineWidth && Math.abs(u - fu) < lineWidth / 2;
    const onH = fv >= 0 && fv <= n1 && u >= -lineWidth && u <= n1 + lineWidth && Math.abs(v - fv) < lineWidth / 2;
    const star = size >= 13 ? [3, n1 / 2, n1 - 3] : [2, n1 / 2, n1 - 2];
    const onStar = star.includes(fu) && star.includes(fv) && Math.hypot(u - fu, v - fv) < 0.09;
    if (onV || onH || onStar) c = [60, 42, 22];
    // Shadows of stones nearby, and the darker ring where a stone meets the board.
    let k = 1;
    for (let dv = -1; dv <= 1; dv++) {
      for (let du = -1; du <= 1; du++) {
        const su = fu + du, sv = fv + dv;
        const colour = stoneAt(su, sv);
        if (!colour) continue;
        const [jx, jy] = jitter[sv * size + su];
        const sx = su + jx, sy = (sv + jy) * aspect;
        const d = Math.hypot(X - sx - shadowShift[0], Y - sy - shadowShift[1]);
        k *= 1 - 0.42 * smooth(radius + 0.09, radius - 0.12, d);
      }
    }
    return [c[0] * k, c[1] * k, c[2] * k];
  };

  // One ray: the colour it sees (before the light over the scene).
  const trace = (px, py) => {
    const a = (px - cx) / f, b = (py - cy) / f;
    const dir = norm([F[0] + a * R[0] + b * D[0], F[1] + a * R[1] + b * D[1], F[2] + a * R[2] + b * D[2]]);
    // Stones: flattened spheroids standing on the board.
    const tTop = (tall - C[2]) / dir[2];
    const tBoard = -C[2] / dir[2];
    const mx = C[0] + dir[0] * (tTop + tBoard) / 2, my = (C[1] + dir[1] * (tTop + tBoard) / 2) / aspect;
    let best = Infinity, bestColour = 0, bestS = null;
    for (let dv = -1; dv <= 1; dv++) {
      for (let du = -1; du <= 1; du++) {
        const su = Math.round(mx) + du, sv = Math.round(my) + dv;
        const colour = stoneAt(su, sv);
        if (!colour) continue;
        const [jx, jy] = jitter[sv * size + su];
        const S = [su + jx, (sv + jy) * aspect, tall / 2];
        // Scale z so the spheroid is a sphere of the stone's radius.
        const k = (2 * radius) / tall;
        const o2 = [C[0] - S[0], C[1] - S[1], (C[2] - S[2]) * k];
        const d2 = [dir[0], dir[1], dir[2] * k];
        const A = dot(d2, d2), B = 2 * dot(o2, d2), Cc = dot(o2, o2) - radius * radius;
        const disc = B * B - 4 * A * Cc;
        if (disc < 0) continue;
        const t = (-B - Math.sqrt(disc)) / (2 * A);
        if (t > 0 && t < best) {
          best = t;
          bestColour = colour;
          bestS = S;
        }
      }
    }
    if (bestColour) {
      const P = [C[0] + dir[0] * best, C[1] + dir[1] * best, C[2] + dir[2] * best];
      return [shadeStone(bestColour, P, bestS, dir), P];
    }
    const P = [C[0] + dir[0] * tBoard, C[1] + dir[1] * tBoard, 0];
    const inside = P[0] >= gx && P[0] <= n1 + margin && P[1] >= gy && P[1] <= (n1 + margin) * aspect;
    if (inside) return [woodColour(P[0], P[1]), P];
    // The near side of the board, 1.5 units thick, then the table below it.
    const near = (n1 + margin) * aspect;
    const tSide = (near - C[1]) / dir[1];
    const Q = [C[0] + dir[0] * tSide, near, C[2] + dir[2] * tSide];
    if (tSide > 0 && Q[2] < 0 && Q[2] > -1.5 && Q[0] >= gx && Q[0] <= n1 + margin) {
      const w = woodColour(Q[0], near + Q[2] * 3);
      return [[w[0] * 0.62, w[1] * 0.6, w[2] * 0.58], Q];
    }
    const tTable = (-1.5 - C[2]) / dir[2];
    const T = [C[0] + dir[0] * tTable, C[1] + dir[1] * tTable, -1.5];
    const out = Math.max(gx - T[0], T[0] - n1 - margin, gy - T[1], T[1] - near, 0);
    const shade = 0.55 + 0.45 * smooth(0, 0.8, out);
    return [table(T[0], T[1], rand()).map((x) => x * shade), T];
  };

  const data = new Float32Array(W * H * 3);
  const subs = [[0.25, 0.3], [0.75, 0.7]];
  for (let py = 0; py < H; py++) {
    for (let px = 0; px < W; px++) {
      let r = 0, g = 0, b = 0;
      for (const [sx, sy] of subs) {
        const [c, P] = trace(px + sx, py + sy);
        const k = lightAt(P[0], P[1]);
        r += c[0] * k;
        g += c[1] * k;
        b += c[2] * k;
      }
      const i = (py * W + px) * 3;
      data[i] = r / subs.length;
      data[i + 1] = g / subs.length;
      data[i + 2] = b / subs.length;
    }
  }
  const toPixel = (u, v) => {
    const [x, y] = cam.project([u, v * aspect, 0], f, cx, cy);
    return { x: x - 0.5, y: y - 0.5 };
  };
  return { data, width: W, height: H, toPixel };
}

/** A screenshot of a flat board with coordinates around it (no perspective, crisp pixels). */
export function renderScreenshot({ size, board, width, seed }) {
  const rand = random(seed);
  const labels = "ABCDEFGHJKLMNOPQRST";
  const gap = Math.floor((width - 40) / (size + 1));
  const start = Math.round(gap * 1.2) + 4;
  const side = start * 2 + (size - 1) * gap;
  const scale = Math.max(1, Math.round(gap / 14));
  const data = new Float32Array(side * side * 3);
  const woodRgb = [219 + rand() * 10, 179 + rand() * 10, 92 + rand() * 20];
  const stones = [];
  board.forEach((c, i) => c && stones.push([start + (i % size) * gap, start + Math.floor(i / size) * gap, c]));
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      let rgb = woodRgb;
      const u = (x - start) / gap, v = (y - start) / gap;
      const ru = Math.round(u), rv = Math.round(v);
      const line = (Math.abs(x - (start + ru * gap)) < 1 && ru >= 0 && ru < size && v > -0.02 && v < size - 0.98)
        || (Math.abs(y - (start + rv * gap)) < 1 && rv >= 0 && rv < size && u > -0.02 && u < size - 0.98);
      if (line) rgb = [40, 30, 20];
      for (let k = 0; k < size; k++) {
        const at = start + k * gap;
        if (onText(labels[k], at, start - gap * 0.75, scale, x, y)
          || onText(String(size - k), start - gap * 0.8, at, scale, x, y)) rgb = [30, 30, 30];
      }
      const su = Math.max(0, Math.min(size - 1, ru)), sv = Math.max(0, Math.min(size - 1, rv));
      const colour = board[sv * size + su];
      if (colour) {
        const dx = x - (start + su * gap), dy = y - (start + sv * gap);
        const d = Math.hypot(dx, dy) / (gap * 0.48);
        if (d <= 1) {
          const lit = 1 - 0.25 * Math.hypot(dx / gap + 0.2, dy / gap + 0.2);
          rgb = colour === 1 ? [30 + 40 * (1 - d) * lit, 30 + 40 * (1 - d) * lit, 34 + 40 * (1 - d) * lit]
            : d > 0.93 ? [90, 90, 90] : [250 * lit, 250 * lit, 247 * lit];
        }
      }
      const i = (y * side + x) * 3;
      data[i] = rgb[0];
      data[i + 1] = rgb[1];
      data[i + 2] = rgb[2];
    }
  }
  return { data, width: side, height: side, toPixel: (u, v) => ({ x: start + u * gap, y: start + v * gap }) };
}

const CASTS = { warm: [1.12, 1.0, 0.78], cool: [0.84, 0.96, 1.16] };

function blur(data, width, height, sigma) {
  const radius = Math.ceil(sigma * 2.5);
  const kernel = Float32Array.from({ length: 2 * radius + 1 }, (_, i) => Math.exp(-((i - radius) ** 2) / (2 * sigma * sigma)));
  const total = kernel.reduce((a, b) => a + b, 0);
  for (let i = 0; i < kernel.length; i++) kernel[i] /= total;
  // One pass along a run of `count` pixels `step` floats apart, from `first`, through `line`.
  const line = new Float32Array((Math.max(width, height) + 2 * radius) * 3);
  const pass = (first, step, count) => {
    for (let k = 0; k < count + 2 * radius; k++) {
      const j = first + clamp(k - radius, 0, count - 1) * step;
      line[k * 3] = data[j];
      line[k * 3 + 1] = data[j + 1];
      line[k * 3 + 2] = data[j + 2];
    }
    for (let x = 0; x < count; x++) {
      let r = 0, g = 0, b = 0;
      for (let k = 0; k < kernel.length; k++) {
        const w = kernel[k], at = (x + k) * 3;
        r += line[at] * w;
        g += line[at + 1] * w;
        b += line[at + 2] * w;
      }
      const j = first + x * step;
      data[j] = r;
      data[j + 1] = g;
      data[j + 2] = b;
    }
  };
  for (let y = 0; y < height; y++) pass(y * width * 3, 3, width);
  for (let x = 0; x < width; x++) pass(x * 3, width * 3, height);
}

/**
 * The lines of the board wholly inside the picture (half a grid unit in from its edges, so that a
 * stone on them is in the picture too): {left, top, cols, rows}, by peeling off the outermost
 * column or row that has an intersection outside.
 */
function visibleRange(size, toPixel, width, height) {
  let [u0, u1, v0, v1] = [0, size - 1, 0, size - 1];
  const out = (u, v) => {
    const { x, y } = toPixel(u, v);
    const a = toPixel(u + 0.5, v + 0.5), b = toPixel(u - 0.5, v - 0.5);
    const m = Math.max(2, Math.hypot(a.x - b.x, a.y - b.y) * 0.35);
    return !(x >= m && y >= m && x <= width - 1 - m && y <= height - 1 - m);
  };
  for (;;) {
    const count = (fixed, isCol) => {
      let n = 0;
      if (isCol) for (let v = v0; v <= v1; v++) n += out(fixed, v);
      else for (let u = u0; u <= u1; u++) n += out(u, fixed);
      return n;
    };
    const sides = [[count(u0, true), "u0"], [count(u1, true), "u1"], [count(v0, false), "v0"], [count(v1, false), "v1"]];
    sides.sort((a, b) => b[0] - a[0]);
    if (!sides[0][0]) break;
    if (sides[0][1] === "u0") u0++;
    else if (sides[0][1] === "u1") u1--;
    else if (sides[0][1] === "v0") v0++;
    else v1--;
    if (u1 - u0 < 1 || v1 - v0 < 1) return null;
  }
  return { left: u0, top: v0, cols: u1 - u0 + 1, rows: v1 - v0 + 1 };
}

/**
 * One picture, as a camera or a screenshot delivers it: rendered, lit (glare, colour cast), blurred,
 * noised and saved as JPEG of `quality` (none: kept lossless) by ImageMagick, then read back.
 * Returns {image, truth (board of the visible range), size, range, corners, grid (spacing in
 * pixels at the board's middle)}.
 */
export function photograph(o, { convert = "convert" } = {}) {
  const drawn = o.screenshot ? renderScreenshot(o) : renderPhoto(o);
  const { data, width, height, toPixel } = drawn;
  const rand = random(o.seed * 7 + 3);
  if (o.glare) {
    const centre = toPixel((o.size - 1) * (0.3 + rand() * 0.4), (o.size - 1) * (0.3 + rand() * 0.4));
    const sigma = 0.1 * Math.min(width, height);
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const k = o.glare * Math.exp(-((x - centre.x) ** 2 + (y - centre.y) ** 2) / (2 * sigma * sigma));
        for (let c = 0; c < 3; c++) data[(y * width + x) * 3 + c] += (255 - data[(y * width + x) * 3 + c]) * k;
      }
    }
  }
  const cast = CASTS[o.cast] ?? [1, 1, 1];
  for (let i = 0; i < data.length; i++) data[i] *= cast[i % 3];
  if (o.blur) blur(data, width, height, o.blur);
  const noise = o.noise ?? 0;
  const bytes = Buffer.alloc(width * height * 3);
  for (let i = 0; i < data.length; i++) {
    const gauss = noise ? Math.sqrt(-2 * Math.log(rand() + 1e-12)) * Math.cos(2 * Math.PI * rand()) * noise : 0;
    bytes[i] = clamp(Math.round(data[i] + gauss), 0, 255);
  }
  const raw = ["-size", `${width}x${height}`, "-depth", "8"];
  const env = { ...process.env, MAGICK_THREAD_LIMIT: "1" };
  const rgba = o.quality
    ? execFileSync(convert, ["jpg:-", "-depth", "8", "rgba:-"], {
      input: execFileSync(convert, [...raw, "rgb:-", "-quality", String(o.quality), "jpg:-"], { input: bytes, env, maxBuffer: 1 << 28 }),
      env, maxBuffer: 1 << 28,
    })
    : execFileSync(convert, [...raw, "rgb:-", "-depth", "8", "rgba:-"], { input: bytes, env, maxBuffer: 1 << 28 });
  const image = { width, height, data: new Uint8ClampedArray(rgba.buffer, rgba.byteOffset, width * height * 4) };
  const range = visibleRange(o.size, toPixel, width, height);
  const truth = [];
  for (let v = range.top; v < range.top + range.rows; v++) {
    for (let u = range.left; u < range.left + range.cols; u++) truth.push(o.board[v * o.size + u]);
  }
  const u1 = range.left + range.cols - 1, v1 = range.top + range.rows - 1;
  const corners = [[range.left, range.top], [u1, range.top], [u1, v1], [range.left, v1]].map(([u, v]) => toPixel(u, v));
  const mid = (o.size - 1) / 2;
  const a = toPixel(mid, mid), b = toPixel(mid + 1, mid);
  return { image, truth, size: o.size, range, corners, grid: Math.hypot(b.x - a.x, b.y - a.y) };
}
