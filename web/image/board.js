// Board image recognition: a projective fit from four corner intersections, sampling around every
// intersection, classification into empty / black / white with a certainty, and the SGF of the
// result. Pure: works on {width, height, data} RGBA pixels, no document needed.
import { woodLight } from "./light.js";
import { findCorners } from "./corners.js";

export const MSG_RANGE = "範囲と四隅の交点を指定してください。";
export const MSG_ORDER = "四隅を左上→右上→右下→左下の順で指定してください。";
export const MSG_CLOCKWISE = "四隅の指定順を確認してください。";
export const MSG_APART = "四隅を離して指定してください。";
export const MSG_OUTSIDE = "交点が画像の外にあります。四隅を指定し直してください。";
export const MSG_POSITION = "取り込み範囲・石の配置・コミを確認してください。";
export const MSG_CAPTURED = "取られた石は0〜9999の整数で入力してください。";
export const MSG_HANDICAP = "置き石は0〜9の整数で入力してください。";

export const DEFAULTS = Object.freeze({ black: 90, white: 16, offset: "auto" });
const LETTERS = "abcdefghijklmnopqrs";

const fail = (message) => {
  throw new Error(message);
};

/** Solves the 8 × 8 system by Gauss–Jordan elimination with partial pivoting. */
function solve(matrix, values) {
  const n = values.length;
  const a = matrix.map((row, i) => [...row, values[i]]);
  for (let i = 0; i < n; i++) {
    let best = i;
    for (let r = i + 1; r < n; r++) if (Math.abs(a[r][i]) > Math.abs(a[best][i])) best = r;
    if (!(Math.abs(a[best][i]) >= 1e-9)) fail(MSG_APART);
    [a[i], a[best]] = [a[best], a[i]];
    const pivot = a[i][i];
    for (let c = i; c <= n; c++) a[i][c] /= pivot;
    for (let r = 0; r < n; r++) {
      if (r === i || a[r][i] === 0) continue;
      const factor = a[r][i];
      for (let c = i; c <= n; c++) a[r][c] -= factor * a[i][c];
    }
  }
  return a.map((row) => row[n]);
}

/** The mapping from grid coordinates (u, v) of the range to image pixels (x, y). */
function transform(corners, cols, rows) {
  if (!Array.isArray(corners) || corners.length !== 4 || !(cols >= 2) || !(rows >= 2)) fail(MSG_RANGE);
  const p = corners.map((c) => ({ x: Number(c?.x), y: Number(c?.y) }));
  let sign = 0;
  for (let i = 0; i < 4; i++) {
    const a = p[i], b = p[(i + 1) % 4], c = p[(i + 2) % 4];
    const cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    if (!Number.isFinite(cross) || Math.abs(cross) < 1) fail(MSG_ORDER);
    const s = Math.sign(cross);
    if (sign && s !== sign) fail(MSG_ORDER);
    sign = s;
  }
  if (sign < 0) fail(MSG_CLOCKWISE);
  const grid = [[0, 0], [cols - 1, 0], [cols - 1, rows - 1], [0, rows - 1]];
  const matrix = [];
  const values = [];
  grid.forEach(([u, v], i) => {
    const { x, y } = p[i];
    matrix.push([u, v, 1, 0, 0, 0, -x * u, -x * v]);
    values.push(x);
    matrix.push([0, 0, 0, u, v, 1, -y * u, -y * v]);
    values.push(y);
  });
  const h = solve(matrix, values);
  const map = (u, v) => {
    const d = h[6] * u + h[7] * v + 1;
    return { x: (h[0] * u + h[1] * v + h[2]) / d, y: (h[3] * u + h[4] * v + h[5]) / d };
  };
  map.coefficients = h;
  return map;
}

// Sample offsets in grid units around an intersection.
const CENTRE = [];
for (const du of [-0.3, -0.2, -0.1, 0.1, 0.2, 0.3]) {
  for (const dv of [-0.3, -0.2, -0.1, 0.1, 0.2, 0.3]) if (du * du + dv * dv < 0.12) CENTRE.push([du, dv]);
}
const SURROUND = [[-0.55, -0.55], [0.55, -0.55], [-0.55, 0.55], [0.55, 0.55]];
const OUTLINE = [];
for (let k = 0; k < 24; k++) {
  const angle = ((k + 0.5) * 15 * Math.PI) / 180;
  const c = Math.cos(angle), s = Math.sin(angle);
  if (Math.abs(c) >= 0.18 && Math.abs(s) >= 0.18) OUTLINE.push([0.46 * c, 0.46 * s]);
}

const CENTRE_FLAT = Float64Array.from(CENTRE.flat()), OUTLINE_FLAT = Float64Array.from(OUTLINE.flat());

// The upper median (index ⌊n ÷ 2⌋ after sorting ascending); 0 for an empty list. Insertion sort:
// the lists hold at most a few dozen values.
const scratch = new Float64Array(64);
const median = (list, n = list.length) => {
  if (!n) return 0;
  for (let i = 0; i < n; i++) {
    const value = list[i];
    let j = i - 1;
    while (j >= 0 && scratch[j] > value) {
      scratch[j + 1] = scratch[j];
      j--;
    }
    scratch[j + 1] = value;
  }
  return scratch[n >> 1];
};

/** The vertical shift of every sample, in grid rows. */
export function sampleShift(corners, offset) {
  if (offset !== "auto" && offset !== undefined) {
    const n = Number(offset);
    return Number.isFinite(n) ? n : 0;
  }
  const top = Math.hypot(corners[1].x - corners[0].x, corners[1].y - corners[0].y);
  const bottom = Math.hypot(corners[2].x - corners[3].x, corners[2].y - corners[3].y);
  return top < 0.85 * bottom ? -0.25 : 0;
}

const inward = (at, step, lo, hi) => (at + step >= lo && at + step <= hi ? at + step : at);

/**
 * Where the surround sample (du, dv) of intersection (u, v) is taken, before the vertical shift.
 * Beyond the outermost lines lies a margin of unknown width, then a frame, coordinates or the
 * table: a sample that would fall there is reflected inside the range and moved one square further
 * inward where the range allows, so that at a corner the four samples lie in four different squares.
 */
export function surroundPoint(u, v, du, dv, cols, rows, shift) {
  return [surroundU(u, du, cols), surroundV(v, dv, rows, shift)];
}
const surroundU = (u, du, cols) => (u + du < 0 || u + du > cols - 1 ? inward(u - du, -Math.sign(du), 0, cols - 1) : u + du);
const surroundV = (v, dv, rows, shift) => (v + dv + shift < 0 || v + dv + shift > rows - 1
  ? inward(v - dv + shift, -Math.sign(dv), 0, rows - 1) - shift : v + dv);

// A centre nearly as coloured as the wood around it is wood, however bright (white stones are not
// coloured; a printed diagram's paper is not either, so it never counts as wood).
const woody = (sat, boardSat) => boardSat > 40 && sat > 0.6 * boardSat;

/**
 * Reads the picture at grid points through the fit: `pixel(u, w)` puts the colour of the nearest
 * pixel, balanced by `balance` (multipliers of R, G and B), into `px` and returns true, or returns
 * false outside the picture.
 */
function sampler({ width, height, data }, map, [kr, kg, kb]) {
  const [h0, h1, h2, h3, h4, h5, h6, h7] = map.coefficients;
  const px = new Float64Array(3);
  const pixel = (u, w) => {
    const d = h6 * u + h7 * w + 1;
    const x = Math.floor((h0 * u + h1 * w + h2) / d + 0.5);
    const y = Math.floor((h3 * u + h4 * w + h5) / d + 0.5);
    if (!(x >= 0 && y >= 0 && x < width && y < height)) return false;
    const i = (y * width + x) * 4;
    px[0] = data[i] * kr;
    px[1] = data[i + 1] * kg;
    px[2] = data[i + 2] * kb;
    return true;
  };
  return { pixel, px };
}

/**
 * Every intersection's samples: luminances and spreads of the centre, surround and outline
 * samples, each scaled by the light at that intersection (`gain`, so that the wood near every
 * intersection has the board's usual brightness) after the colours were balanced (`balance`,
 * multipliers of R, G and B that make white stones neutral). Also how far the centre's colour
 * is from the wood's near it. Samples go into scratch arrays reused for every intersection.
 */
function readAll(image, map, cols, rows, shift, strict, balance) {
  const { pixel, px } = sampler(image, map, balance);
  const lumOf = () => 0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2];
  const spreadOf = () => Math.max(px[0], px[1], px[2]) - Math.min(px[0], px[1], px[2]);
  const chromaA = () => (px[0] - px[1]) / Math.max(1, px[0] + px[1] + px[2]);
  const chromaB = () => (px[1] - px[2]) / Math.max(1, px[0] + px[1] + px[2]);
  const light = strict ? null : woodLight((u, v, out) => {
    if (!pixel(u, v)) return false;
    out[0] = lumOf();
    out[1] = chromaA();
    out[2] = chromaB();
    return true;
  }, cols, rows);
  const count = cols * rows;
  const centreLums = new Float64Array(count * CENTRE.length), outlineLums = new Float64Array(count * OUTLINE.length);
  const sat = new Float64Array(CENTRE.length), ca = new Float64Array(CENTRE.length), cb = new Float64Array(CENTRE.length);
  const bgLum = new Float64Array(4), bgSat = new Float64Array(4), ba = new Float64Array(4), bb = new Float64Array(4);
  const readings = [];
  for (let v = 0; v < rows; v++) {
    for (let u = 0; u < cols; u++) {
      const at = v * cols + u, gain = light ? light.gain[at] : 1;
      const centreLum = centreLums.subarray(at * CENTRE.length, (at + 1) * CENTRE.length);
      const rgb = [0, 0, 0];
      let n = 0;
      for (let i = 0; i < CENTRE_FLAT.length; i += 2) {
        if (!pixel(u + CENTRE_FLAT[i], v + CENTRE_FLAT[i + 1] + shift)) continue;
        centreLum[n] = lumOf() * gain;
        sat[n] = spreadOf() * gain;
        ca[n] = chromaA();
        cb[n] = chromaB();
        rgb[0] += px[0];
        rgb[1] += px[1];
        rgb[2] += px[2];
        n++;
      }
      if (n < 8) fail(MSG_OUTSIDE);
      let m = 0;
      for (const [du, dv] of SURROUND) {
        const su = strict ? u + du : surroundU(u, du, cols);
        const sv = strict ? v + dv : surroundV(v, dv, rows, shift);
        if (!pixel(su, sv + shift)) continue;
        bgLum[m] = lumOf() * gain;
        bgSat[m] = spreadOf() * gain;
        ba[m] = chromaA();
        bb[m] = chromaB();
        m++;
      }
      let k = 0;
      const outlineLum = outlineLums.subarray(at * OUTLINE.length, (at + 1) * OUTLINE.length);
      for (let i = 0; i < OUTLINE_FLAT.length; i += 2) {
        if (pixel(u + OUTLINE_FLAT[i], v + OUTLINE_FLAT[i + 1] + shift)) outlineLum[k++] = lumOf() * gain;
      }
      const a = median(ca, n), c = median(cb, n);
      const wood = light ? [light.chroma[2 * at], light.chroma[2 * at + 1]] : null;
      readings.push({
        u, v, lum: median(centreLum, n), centreLum: centreLum.subarray(0, n), sat: median(sat, n),
        bgLum: median(bgLum, m), bgSat: median(bgSat, m), outlineLum: outlineLum.subarray(0, k),
        rgb, level: light ? light.level : 0,
        // How far the centre's colour is from the wood's, and how coloured the wood is.
        away: wood ? Math.hypot(a - wood[0], c - wood[1]) : 0,
        // The same from the surround samples' colour: a glare whitens the wood all around.
        awayNear: Math.hypot(a - median(ba, m), c - median(bb, m)),
        woodColour: wood ? Math.hypot(wood[0], wood[1]) : 0,
      });
    }
  }
  return readings;
}

/** Classifies every reading: {board, confidence}. */
function classify(readings, cols, rows, black, white, strict) {
  const count = cols * rows;
  const board = new Array(count).fill(0);
  const confidence = new Array(count).fill(1);
  // The board's own brightness near each intersection: the median of the surround medians over
  // the 5 × 5 neighbourhood, which neighbouring stones and their shadows rarely cover in the majority.
  const local = readings.map((r) => r.bgLum);
  // Likewise the board's colour (spread): wood is coloured, stones are not.
  const list = new Float64Array(25);
  const around = (values) => readings.map(({ u, v }) => {
    let n = 0;
    for (let y = Math.max(0, v - 2); y <= Math.min(rows - 1, v + 2); y++) {
      for (let x = Math.max(0, u - 2); x <= Math.min(cols - 1, u + 2); x++) list[n++] = values[y * cols + x];
    }
    return median(list, n);
  });
  const wide = strict ? null : around(local);
  const wideSat = strict ? null : around(readings.map((r) => r.bgSat));
  const shadedBlack = [];
  readings.forEach((r, index) => {
    const { lum, centreLum, sat, bgSat, outlineLum, away, awayNear, woodColour, level } = r;
    // Beside the surround samples, which may lie in shadows of stones, the wood's own brightness.
    const bg = strict ? local[index] : Math.max(local[index], level);
    const bgS = bgSat;
    let darkCount = 0;
    for (const l of centreLum) if (l < black) darkCount++;
    const dark = darkCount / centreLum.length;
    let ring = 0;
    for (const l of outlineLum) if (l < lum - 45) ring++;
    const outline = outlineLum.length ? ring / outlineLum.length : 0;
    const delta = lum - bg;
    const neutral = bgS - sat;
    // Of another colour than coloured wood, the wood's near it and around it: a stone, black when
    // clearly darker than the wood (in a glare too), else white however it is shaded or whatever
    // the colour of the light.
    const other = !strict && woodColour >= 0.06 && away > 0.07 && awayNear > 0.05;
    const pale = other && lum > 0.8 * bg && dark < 0.2;
    if (other && lum <= 0.8 * bg && !(dark > 0.55 && lum < bg - 18)) {
      // Between a white stone in deep shade and a black one in a glare: doubtful above 0.6.
      board[index] = lum < 0.7 * bg ? 1 : 2;
      confidence[index] = lum < 0.6 * bg ? Math.min(1, (0.7 - lum / bg) / 0.1) : 0.35;
      if (confidence[index] >= 0.5) shadedBlack.push(index);
    } else if (dark > 0.55 && lum < bg - 18) {
      board[index] = 1;
      confidence[index] = Math.min(1, (dark - 0.4) * 2);
    } else if (pale || (lum > 135 && ((delta > white && neutral > 5) || delta > white + 14 || (sat < 40 && outline > 0.4)))) {
      board[index] = 2;
      confidence[index] = Math.min(1, Math.max(delta / (white + 25), outline, pale ? (away - 0.05) / 0.04 : 0));
      // Just brighter than the shaded stones read doubtful above: doubtful too, growing surer.
      if (pale) confidence[index] = Math.min(confidence[index], 0.35 + (lum / bg - 0.8) / 0.04);
      // Brighter only than surround samples that lie in stones or shadows, or brighter but more
      // coloured than the board around it (a stone is not; the board's own wood is): doubtful.
      const shaded = wide && lum - wide[index] <= white;
      const coloured = !strict
        && ((!(delta > white && neutral > 5) && sat > bgS + 20) || woody(sat, wideSat[index]));
      if (!pale && ((shaded && outline <= 0.4) || coloured)) {
        board[index] = 0;
        confidence[index] = 0.35;
      }
    } else if (dark > 0.2 || delta > white - 5 || (!strict && woodColour >= 0.06 && away > 0.05)) {
      confidence[index] = 0.35;
    } else if (!strict && (wideSat[index] > 40 ? wideSat[index] - sat > 40 : outline > 0.1)) {
      // Empty by its own surround, yet on paper partly ringed, or on wood far less coloured than
      // the wood: a white stone whose ring the outline samples mostly missed, or a pale one (or
      // one half covered by a mark) barely brighter than a bright board.
      confidence[index] = 0.35;
    }
  });
  // Read black by its colour alone, though far from black: doubtful when the stones read with
  // certainty around it that are nearest in brightness are white (a white stone in deep shade).
  const result = { board, confidence };
  for (const index of shadedBlack) if (nearerStones(readings, result, index, cols, rows) === 2) confidence[index] = 0.35;
  return { board, confidence };
}

/**
 * The colour of the stones read with certainty within three lines of `index` that are nearest to
 * it in brightness (1 black, 2 white), or 0 where there are none.
 */
function nearerStones(readings, { board, confidence }, index, cols, rows) {
  const { u, v, lum } = readings[index];
  const apart = [Infinity, Infinity, Infinity];
  for (let y = Math.max(0, v - 3); y <= Math.min(rows - 1, v + 3); y++) {
    for (let x = Math.max(0, u - 3); x <= Math.min(cols - 1, u + 3); x++) {
      const i = y * cols + x;
      if (i === index || confidence[i] < 0.5 || !board[i]) continue;
      apart[board[i]] = Math.min(apart[board[i]], Math.abs(Math.log(Math.max(1, lum) / Math.max(1, readings[i].lum))));
    }
  }
  return apart[1] === Infinity && apart[2] === Infinity ? 0 : apart[1] < apart[2] ? 1 : 2;
}

/**
 * The colour of the light, from the white stones read with certainty: multipliers of R, G and B
 * that make them neutral (keeping their brightness), or null when there are too few of them or
 * they are neutral already.
 */
function whiteBalance(readings, result) {
  const whites = readings.filter((r, i) => result.board[i] === 2 && result.confidence[i] === 1);
  if (whites.length < 3) return null;
  const channel = (c) => median(whites.map((r) => r.rgb[c] / r.centreLum.length));
  const [r, g, b] = [channel(0), channel(1), channel(2)];
  if (!(Math.min(r, g, b) > 0) || Math.max(r, g, b) / Math.min(r, g, b) < 1.06) return null;
  const lum = 0.2126 * r + 0.7152 * g + 0.0722 * b;
  return [lum / r, lum / g, lum / b];
}

/**
 * Recognises the stones at the cols × rows intersections of the range. Returns
 * {board, confidence} in row-major order; certainties under 0.5 ask the user to check. Each point
 * is compared with the wood near it: luminances are scaled by the light there, and the limits
 * `black` and `white` hold for the board's usual brightness.
 */
function recognize(image, corners, cols, rows, parameters = {}) {
  const map = transform(corners, cols, rows);
  const width = image?.width | 0, height = image?.height | 0;
  if (!image?.data || width < 1 || height < 1) fail(MSG_OUTSIDE);
  const black = Number.isFinite(Number(parameters.black)) ? Number(parameters.black) : DEFAULTS.black;
  const white = Number.isFinite(Number(parameters.white)) ? Number(parameters.white) : DEFAULTS.white;
  const shift = sampleShift(corners, parameters.offset ?? DEFAULTS.offset);
  // `strict` reads exactly as first designed: one brightness for the whole board, surround samples
  // may leave the board, and no reading is checked against the board around it (kept for
  // comparison figures).
  const strict = parameters.strict === true;
  const picture = { width, height, data: image.data };
  let readings = readAll(picture, map, cols, rows, shift, strict, [1, 1, 1]);
  let result = classify(readings, cols, rows, black, white, strict);
  const balance = strict ? null : whiteBalance(readings, result);
  if (balance) {
    readings = readAll(picture, map, cols, rows, shift, strict, balance);
    result = classify(readings, cols, rows, black, white, strict);
  }
  return result;
}

function shortNumber(n) {
  const text = String(Number(n.toFixed(6)));
  return text === "-0" ? "0" : text;
}

const isInt = (n, lo, hi) => Number.isInteger(n) && n >= lo && n <= hi;

/** The SGF record of a recognised (and corrected) position. */
function toSgf(record) {
  const {
    size, left, top, cols, rows, board, turn = "B", komi = 0,
    capturedBlack = 0, capturedWhite = 0, handicap = 0,
  } = record ?? {};
  const ok = isInt(size, 4, 19) && isInt(left, 0, 18) && isInt(top, 0, 18) && isInt(cols, 2, 19)
    && isInt(rows, 2, 19) && left + cols <= size && top + rows <= size && Array.isArray(board)
    && board.length === cols * rows && board.every((c) => c === 0 || c === 1 || c === 2)
    && (turn === "B" || turn === "W") && typeof komi === "number" && Number.isFinite(komi)
    && Math.abs(komi) <= 100;
  if (!ok) fail(MSG_POSITION);
  if (!isInt(capturedBlack, 0, 9999) || !isInt(capturedWhite, 0, 9999)) fail(MSG_CAPTURED);
  if (!isInt(handicap, 0, 9)) fail(MSG_HANDICAP);
  const stones = { 1: [], 2: [] };
  board.forEach((colour, i) => {
    if (!colour) return;
    const x = left + (i % cols), y = top + Math.floor(i / cols);
    stones[colour].push(`[${LETTERS[x]}${LETTERS[y]}]`);
  });
  let text = `(;GM[1]FF[4]CA[UTF-8]SZ[${size}]KM[${shortNumber(komi)}]HA[${handicap}]PL[${turn}]`
    + "GN[画像から取り込んだ局面]";
  if (stones[1].length) text += `AB${stones[1].join("")}`;
  if (stones[2].length) text += `AW${stones[2].join("")}`;
  text += `XVNIMAGE[1]XVNCAPB[${capturedBlack}]XVNCAPW[${capturedWhite}]`;
  if (cols < size || rows < size) text += "XVNPARTIAL[1]";
  return `${text})`;
}

/** The sample offsets around an intersection, in grid units (for diagnosis tools). */
export const SAMPLE_OFFSETS = Object.freeze({ centre: CENTRE, surround: SURROUND, outline: OUTLINE });

export const GoImageBoard = Object.freeze({ transform, recognize, toSgf, sampleShift, findCorners, DEFAULTS });
