// The light over a board in a picture: the brightness of the bare wood near every intersection,
// from the middles of the squares around it, so that recognition can compare each point with the
// board beside it rather than with one brightness for the whole picture. Pure: no document.

// The brightness every intersection's wood is brought to: that of wood in a well-lit photo.
export const WOOD = 180;

const upperMedian = (list) => {
  if (!list.length) return 0;
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
};

/**
 * `read(u, v)` gives [luminance, a, b] of the picture at grid point (u, v), or null outside, where
 * a and b are the colour's chroma ((R − G) and (G − B) over R + G + B, which a change of brightness
 * leaves alone). Returns, per intersection (row-major over cols × rows), `gain`, the factor that
 * brings the wood there to the brightness `WOOD`, and `chroma`, the wood's [a, b] near it; and
 * `level`, that brightness.
 */
export function woodLight(read, cols, rows) {
  // Each square's middle, read at five points clear of the lines; its median.
  const squares = [];
  for (let j = 0; j < rows - 1; j++) {
    for (let i = 0; i < cols - 1; i++) {
      const lum = [], a = [], b = [];
      for (const [du, dv] of [[0.5, 0.5], [0.35, 0.35], [0.65, 0.35], [0.35, 0.65], [0.65, 0.65]]) {
        const s = read(i + du, j + dv);
        if (s) {
          lum.push(s[0]);
          a.push(s[1]);
          b.push(s[2]);
        }
      }
      squares.push(lum.length >= 3 ? { i, j, lum: upperMedian(lum), a: upperMedian(a), b: upperMedian(b) } : null);
    }
  }
  const present = squares.filter(Boolean);
  // Wood is what most squares show: squares of another colour are stones or shadows, not wood.
  const usual = [upperMedian(present.map((s) => s.a)), upperMedian(present.map((s) => s.b))];
  const wood = present.filter((s) => Math.hypot(s.a - usual[0], s.b - usual[1]) <= 0.04);
  const count = cols * rows;
  const level = upperMedian(wood.map((s) => s.lum)) || 1;
  const gain = new Float64Array(count).fill(1);
  const chroma = Array.from({ length: count }, () => usual);
  if (!wood.length) return { gain, chroma, level };
  const grid = new Array((cols - 1) * (rows - 1)).fill(null);
  for (const s of wood) grid[s.j * (cols - 1) + s.i] = s;
  for (let v = 0; v < rows; v++) {
    for (let u = 0; u < cols; u++) {
      // The 4 × 4 squares around the intersection, widened until a few are wood. Shadows of
      // stones darken some wood squares: the brighter half counts.
      let near = [];
      for (let r = 2; r <= Math.max(cols, rows) && near.length < 4; r++) {
        near = [];
        for (let j = Math.max(0, v - r); j <= Math.min(rows - 2, v + r - 1); j++) {
          for (let i = Math.max(0, u - r); i <= Math.min(cols - 2, u + r - 1); i++) {
            const s = grid[j * (cols - 1) + i];
            if (s) near.push(s);
          }
        }
      }
      const lums = near.map((s) => s.lum).sort((a, b) => a - b);
      const local = lums[Math.floor(lums.length * 0.6)];
      gain[v * cols + u] = local > 0 ? WOOD / local : 1;
      chroma[v * cols + u] = [upperMedian(near.map((s) => s.a)), upperMedian(near.map((s) => s.b))];
    }
  }
  return { gain, chroma, level: WOOD };
}
