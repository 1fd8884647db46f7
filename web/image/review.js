// The import dialog's review board, drawn at its displayed size in device pixels: the board's
// lines with their coordinates, the selected range in board colour, the recognised stones and the
// frames of the points to check; and the loupe that shows the picture's patch under a point.
import { GoImageBoard } from "./board.js";

export const COLUMNS = "ABCDEFGHJKLMNOPQRST";

/**
 * Where a board of n lines lies on a review board `side` CSS pixels wide: the first line at
 * `origin`, lines `spacing` apart, coordinates in a `font` px font in the margin, clear of the
 * stones on the outermost lines.
 */
export function reviewGeometry(side, n) {
  const rough = (side * 0.88) / (n - 1);
  const font = Math.round(Math.min(14, Math.max(11, 0.5 * rough)));
  const origin = Math.round(0.5 * rough + 1.9 * font);
  return { origin, spacing: (side - 2 * origin) / (n - 1), font };
}

/** The board point (column, row) nearest to a client position over the review board. */
export function reviewPoint(canvas, clientX, clientY, n) {
  const box = canvas.getBoundingClientRect();
  if (!(box.width > 0)) return null;
  const { origin, spacing } = reviewGeometry(box.width, n);
  return {
    column: Math.round((clientX - box.left - origin) / spacing),
    row: Math.round((clientY - box.top - origin) / spacing),
  };
}

/** Sizes a canvas's bitmap to its displayed box in device pixels; false while it is not shown. */
function fit(canvas) {
  // A closed dialog's canvas is not measured: that would force a layout of the whole page.
  if (canvas.closest("dialog:not([open]), [hidden]")) return null;
  const box = canvas.getBoundingClientRect();
  if (!(box.width > 0 && box.height > 0)) return null;
  const ratio = globalThis.devicePixelRatio || 1;
  const width = Math.round(box.width * ratio), height = Math.round(box.height * ratio);
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  return { side: box.width, ratio };
}

function drawGrid(ctx, n, { origin, spacing, font }, ratio) {
  // Lines on whole device pixels, one device pixel wide.
  const crisp = (x) => (Math.round(x * ratio) + 0.5) / ratio;
  const end = origin + (n - 1) * spacing;
  ctx.strokeStyle = "#777";
  ctx.lineWidth = 1 / ratio;
  ctx.beginPath();
  for (let i = 0; i < n; i++) {
    const at = crisp(origin + i * spacing);
    ctx.moveTo(crisp(origin), at);
    ctx.lineTo(crisp(end), at);
    ctx.moveTo(at, crisp(origin));
    ctx.lineTo(at, crisp(end));
  }
  ctx.stroke();
  ctx.fillStyle = "#333";
  ctx.font = `${font}px sans-serif`;
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  const margin = (origin - 0.5 * spacing) / 2;
  for (let i = 0; i < n; i++) {
    ctx.fillText(COLUMNS[i], origin + i * spacing, margin);
    ctx.fillText(String(n - i), margin, origin + i * spacing);
  }
}

/**
 * Draws the review board: {size, range, result, focus, focused}. The range is filled in board
 * colour (the rest, outside the picture, stays grey); stones, orange frames on points to check,
 * and a blue frame on the keyboard's point while the board has the focus.
 */
export function drawReview(canvas, { size, range, result, focus, focused }) {
  const shown = fit(canvas);
  if (!shown) return;
  const { side, ratio } = shown;
  const ctx = canvas.getContext("2d");
  ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
  const geometry = reviewGeometry(side, size);
  const { origin: o, spacing: g } = geometry;
  ctx.fillStyle = "#eee";
  ctx.fillRect(0, 0, side, side);
  if (range) {
    ctx.fillStyle = "#edc976";
    ctx.fillRect(o + (range.left - 0.5) * g, o + (range.top - 0.5) * g, range.cols * g, range.rows * g);
  }
  drawGrid(ctx, size, geometry, ratio);
  if (!result || !range) return;
  result.board.forEach((colour, i) => {
    const x = o + (range.left + (i % range.cols)) * g, y = o + (range.top + Math.floor(i / range.cols)) * g;
    if (colour) {
      ctx.beginPath();
      ctx.arc(x, y, 0.45 * g, 0, 2 * Math.PI);
      ctx.fillStyle = colour === 1 ? "#111" : "#fff";
      ctx.fill();
      ctx.strokeStyle = "#222";
      ctx.lineWidth = 1;
      ctx.stroke();
    }
    if (result.confidence[i] < 0.5) {
      ctx.strokeStyle = "#c66300";
      ctx.lineWidth = 2;
      ctx.strokeRect(x - 0.44 * g, y - 0.44 * g, 0.88 * g, 0.88 * g);
    }
    if (focused && i === focus) {
      ctx.strokeStyle = "#007a99";
      ctx.lineWidth = 2;
      ctx.strokeRect(x - 0.48 * g, y - 0.48 * g, 0.96 * g, 0.96 * g);
    }
  });
}

/**
 * Shows in `loupe` the picture's patch around grid point (u, v) of the range (three grid units
 * across, the point ringed), beside the point at (x, y) of a review board `side` CSS pixels wide.
 */
export function showLoupe(loupe, { picture, corners, range }, u, v, { x, y, side }) {
  const map = GoImageBoard.transform(corners, range.cols, range.rows);
  const p = map(u, v), q = map(u + 1, v), r = map(u, v + 1);
  const unit = Math.max(4, (Math.hypot(q.x - p.x, q.y - p.y) + Math.hypot(r.x - p.x, r.y - p.y)) / 2);
  loupe.hidden = false;
  const shown = fit(loupe);
  if (!shown) return;
  const size = shown.side;
  // Beside the point, on the side with more room.
  loupe.style.left = `${Math.max(0, Math.min(side - size, x > side / 2 ? x - size - 20 : x + 20))}px`;
  loupe.style.top = `${Math.max(0, Math.min(side - size, y - size / 2))}px`;
  const ctx = loupe.getContext("2d");
  ctx.setTransform(shown.ratio, 0, 0, shown.ratio, 0, 0);
  const half = 1.5 * unit;
  ctx.fillStyle = "#222";
  ctx.fillRect(0, 0, size, size);
  ctx.imageSmoothingEnabled = true;
  ctx.drawImage(picture, p.x - half, p.y - half, 2 * half, 2 * half, 0, 0, size, size);
  ctx.strokeStyle = "#c66300";
  ctx.lineWidth = 2;
  ctx.beginPath();
  ctx.arc(size / 2, size / 2, size / 6, 0, 2 * Math.PI);
  ctx.stroke();
}
