// Small synthetic pictures for recognition tests: a frontal board drawn pixel by pixel.

/** A blank RGBA image filled with `rgb`. */
export function blank(width, height, rgb = [220, 180, 110]) {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < width * height; i++) data.set([...rgb, 255], i * 4);
  return { width, height, data };
}

export function fill(image, test, rgb) {
  for (let y = 0; y < image.height; y++) {
    for (let x = 0; x < image.width; x++) {
      if (test(x, y)) image.data.set([...rgb, 255], (y * image.width + x) * 4);
    }
  }
  return image;
}

/**
 * A frontal board of cols × rows intersections `unit` pixels apart, the first at (margin, margin),
 * with stones (1 black, 2 white with a dark rim) from `board` in row-major order.
 */
export function frontal(cols, rows, board, { unit = 30, margin = 30 } = {}) {
  const width = 2 * margin + (cols - 1) * unit, height = 2 * margin + (rows - 1) * unit;
  const image = blank(width, height);
  fill(image, (x, y) => ((x - margin) % unit === 0 && x >= margin && x <= width - margin)
    || ((y - margin) % unit === 0 && y >= margin && y <= height - margin), [40, 30, 20]);
  board.forEach((colour, i) => {
    if (!colour) return;
    const cx = margin + (i % cols) * unit, cy = margin + Math.floor(i / cols) * unit;
    const r = unit * 0.47;
    const inside = (x, y, radius) => (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius;
    if (colour === 1) fill(image, (x, y) => inside(x, y, r), [20, 20, 22]);
    else {
      fill(image, (x, y) => inside(x, y, r), [60, 60, 60]);
      fill(image, (x, y) => inside(x, y, r - 2), [245, 245, 242]);
    }
  });
  const corners = [[0, 0], [cols - 1, 0], [cols - 1, rows - 1], [0, rows - 1]]
    .map(([u, v]) => ({ x: margin + u * unit, y: margin + v * unit }));
  return { image, corners };
}
