// Board-like RGBA pictures for the GIF writer's tests and benchmark: silver margin, wood, grid lines
// and shaded stones, so a frame holds greys, cube colours, long runs and short ones.

/** Picture `frame` of a made-up game: stone k appears in frame k (k from 0), colours alternating. */
export function boardPicture(size, side, frame, seed = 1) {
  const px = new Uint8Array(side * side * 4);
  const margin = Math.round(side * 0.06);
  const gap = (side - 2 * margin) / (size - 1);
  const stones = new Map();
  let state = seed;
  for (let n = 0; n <= frame; n++) {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    stones.set((state >>> 8) % (size * size), n % 2);
  }
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      let r = 235;
      let g = 195;
      let b = 101;
      if (x < margin / 2 || y < margin / 2 || x >= side - margin / 2 || y >= side - margin / 2) r = g = b = 192;
      const cx = Math.round((x - margin) / gap);
      const cy = Math.round((y - margin) / gap);
      const dx = x - margin - cx * gap;
      const dy = y - margin - cy * gap;
      const inside = cx >= 0 && cy >= 0 && cx < size && cy < size;
      if (inside && (Math.abs(dx) < 0.6 || Math.abs(dy) < 0.6)) [r, g, b] = [86, 68, 36];
      const stone = inside ? stones.get(cy * size + cx) : undefined;
      const d = Math.hypot(dx, dy) / (0.46 * gap);
      if (stone !== undefined && d <= 1) {
        const shade = Math.round(80 * d);
        [r, g, b] = stone === 0 ? [20 + shade, 22 + shade, 24 + shade] : [255 - shade, 255 - (shade >> 1), 250 - shade];
      }
      const at = (y * side + x) * 4;
      px[at] = r;
      px[at + 1] = g;
      px[at + 2] = b;
      px[at + 3] = 255;
    }
  }
  return px;
}

/** Pseudo-random bytes: the worst case for LZW. */
export function noisePicture(width, height) {
  const picture = new Uint8Array(width * height * 4);
  let state = 7;
  for (let i = 0; i < picture.length; i++) {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    picture[i] = state >>> 24;
  }
  return picture;
}
