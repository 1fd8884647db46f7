// The light over a board in a picture: the brightness of the bare wood near every intersection,
// from the middles of the squares around it, so that recognition can compare each point with the
// board beside it rather than with one brightness for the whole picture. Pure: no document.

// The brightness every intersection's wood is brought to: that of wood in a well-lit photo.
export const WOOD = 180;

// Where each square is read, clear of the lines.
const SPOTS = [[0.5, 0.5], [0.35, 0.35], [0.65, 0.35], [0.35, 0.65], [0.65, 0.65]];

/** The value at sorted position k of values[0 … n − 1] (picked by insertion into `scratch`). */
function nth(values, n, k, scratch) {
  for (let i = 0; i < n; i++) {
    const value = values[i];
    let j = i - 1;
    while (j >= 0 && scratch[j] > value) {
      scratch[j + 1] = scratch[j];
      j--;
    }
    scratch[j + 1] = value;
  }
  return scratch[k];
}

/** The upper median of a typed array (sorted in place); 0 when empty. */
const upperMedian = (list) => (list.length ? list.sort()[list.length >> 1] : 0);

/**
 * Each square's middle, read at five points: its median luminance and chroma, or absent where
 * fewer than three points lie in the picture.
 */
function squaresOf(read, cols, rows) {
  const count = (cols - 1) * (rows - 1);
  const squares = { lum: new Float64Array(count), a: new Float64Array(count), b: new Float64Array(count), present: new Uint8Array(count) };
  const lum = new Float64Array(5), a = new Float64Array(5), b = new Float64Array(5), out = new Float64Array(3), scratch = new Float64Array(5);
  for (let j = 0; j < rows - 1; j++) {
    for (let i = 0; i < cols - 1; i++) {
      let n = 0;
      for (const [du, dv] of SPOTS) {
        if (!read(i + du, j + dv, out)) continue;
        lum[n] = out[0];
        a[n] = out[1];
        b[n] = out[2];
        n++;
      }
      if (n < 3) continue;
      const s = j * (cols - 1) + i;
      squares.present[s] = 1;
      squares.lum[s] = nth(lum, n, n >> 1, scratch);
      squares.a[s] = nth(a, n, n >> 1, scratch);
      squares.b[s] = nth(b, n, n >> 1, scratch);
    }
  }
  return squares;
}

/**
 * `read(u, v, out)` puts [luminance, a, b] of the picture at grid point (u, v) into `out` and
 * returns true, or returns false outside, where a and b are the colour's chroma ((R − G) and
 * (G − B) over R + G + B, which a change of brightness leaves alone). Returns, per intersection
 * (row-major over cols × rows), `gain`, the factor that brings the wood there to the brightness
 * `WOOD`, and `chroma`, the wood's a and b near it (two entries per intersection); and `level`,
 * that brightness.
 */
export function woodLight(read, cols, rows) {
  const squares = squaresOf(read, cols, rows);
  const present = [];
  squares.present.forEach((p, s) => p && present.push(s));
  // Wood is what most squares show: squares of another colour are stones or shadows, not wood.
  const usual = [upperMedian(Float64Array.from(present, (s) => squares.a[s])), upperMedian(Float64Array.from(present, (s) => squares.b[s]))];
  const wood = new Uint8Array(squares.present.length);
  const woodLums = [];
  for (const s of present) {
    if (Math.hypot(squares.a[s] - usual[0], squares.b[s] - usual[1]) > 0.04) continue;
    wood[s] = 1;
    woodLums.push(squares.lum[s]);
  }
  const count = cols * rows;
  const gain = new Float64Array(count).fill(1);
  const chroma = new Float64Array(2 * count);
  for (let i = 0; i < count; i++) chroma.set(usual, 2 * i);
  const level = upperMedian(Float64Array.from(woodLums)) || 1;
  if (!woodLums.length) return { gain, chroma, level };
  const span = Math.max(cols, rows);
  const lums = new Float64Array(4 * span * span), as = new Float64Array(4 * span * span), bs = new Float64Array(4 * span * span);
  const scratch = new Float64Array(4 * span * span);
  for (let v = 0; v < rows; v++) {
    for (let u = 0; u < cols; u++) {
      // The 4 × 4 squares around the intersection, widened until a few are wood. Shadows of
      // stones darken some wood squares: the brighter half counts.
      let n = 0;
      for (let r = 2; r <= span && n < 4; r++) {
        n = 0;
        for (let j = Math.max(0, v - r); j <= Math.min(rows - 2, v + r - 1); j++) {
          for (let i = Math.max(0, u - r); i <= Math.min(cols - 2, u + r - 1); i++) {
            const s = j * (cols - 1) + i;
            if (!wood[s]) continue;
            lums[n] = squares.lum[s];
            as[n] = squares.a[s];
            bs[n] = squares.b[s];
            n++;
          }
        }
      }
      const local = nth(lums, n, Math.floor(n * 0.6), scratch);
      gain[v * cols + u] = local > 0 ? WOOD / local : 1;
      chroma[2 * (v * cols + u)] = nth(as, n, n >> 1, scratch);
      chroma[2 * (v * cols + u) + 1] = nth(bs, n, n >> 1, scratch);
    }
  }
  return { gain, chroma, level: WOOD };
}
