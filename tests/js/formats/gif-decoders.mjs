// Reads animated GIFs with two decoders this project did not write: ImageMagick (Debian's identify and
// convert) and the npm package omggif. Each answers the same shape — every frame as a viewer shows it,
// drawn over the frames before it, and the rectangle the file stores for it — so a test compares
// both with the pictures it gave the writer.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import omggif from "omggif";
import { PALETTE, indexed } from "../../../web/formats/gif.js";

/**
 * { frames: [{ width, height, delay, rgb, rect: { x, y, width, height } }], loop: repeat count or
 * null without a looping block }; width, height and rgb are the whole picture shown at that frame.
 * With `{ pixels: false }` only the file's structure is read (every frame's rgb is null): enough
 * for a test of frame counts and delays, and much cheaper for a long animation.
 */
export function decodeWithOmggif(bytes, { pixels = true } = {}) {
  const reader = new omggif.GifReader(Buffer.from(bytes));
  const frames = [];
  // Each frame is drawn over the picture so far; its transparent pixels leave it as it was.
  const canvas = new Uint8Array(reader.width * reader.height * 4);
  for (let i = 0; i < reader.numFrames(); i++) {
    const info = reader.frameInfo(i);
    // 0 (unspecified) and 1 (do not dispose) keep the frame; restoring is never written.
    if (info.disposal > 1) throw new Error(`frame ${i}: disposal ${info.disposal}`);
    let rgb = null;
    if (pixels) {
      reader.decodeAndBlitFrameRGBA(i, canvas);
      rgb = new Uint8Array(reader.width * reader.height * 3);
      for (let p = 0, q = 0; p < canvas.length; p += 4, q += 3) {
        rgb[q] = canvas[p];
        rgb[q + 1] = canvas[p + 1];
        rgb[q + 2] = canvas[p + 2];
      }
    }
    frames.push({
      width: reader.width, height: reader.height, delay: info.delay, rgb,
      rect: { x: info.x, y: info.y, width: info.width, height: info.height },
    });
  }
  return { frames, loop: reader.loopCount() };
}

export function decodeWithImageMagick(bytes, { pixels = true } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "zelvo-gif-"));
  try {
    const file = join(dir, "a.gif");
    writeFileSync(file, bytes);
    const run = (tool, args) => execFileSync(`/usr/bin/${tool}`, args, { maxBuffer: 1 << 30 });
    // The stored rectangles, then the frames as shown ("-coalesce" draws each over the ones before).
    const lines = run("identify", ["-format", "%T %W %H %w %h %X %Y\n", file]).toString().trim().split("\n");
    // Only the first frame's description: the looping block applies to the whole file.
    const verbose = run("identify", ["-verbose", `${file}[0]`]).toString();
    const iterations = verbose.match(/^\s*Iterations: (\d+)/m);
    const raw = pixels ? run("convert", [file, "-coalesce", "-depth", "8", "rgb:-"]) : null;
    let at = 0;
    const frames = lines.map((line) => {
      const [delay, width, height, w, h, x, y] = line.split(" ").map(Number);
      const rgb = raw && new Uint8Array(raw.buffer, raw.byteOffset + at, width * height * 3);
      at += width * height * 3;
      return { width, height, delay, rgb, rect: { x, y, width: w, height: h } };
    });
    if (raw && at !== raw.length) throw new Error(`convert gave ${raw.length} bytes, frames need ${at}`);
    return { frames, loop: iterations ? Number(iterations[1]) : null };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The RGB bytes a picture must decode to: each pixel mapped to its palette colour. */
export function expectedRgb(rgba) {
  const index = indexed(rgba);
  const rgb = new Uint8Array(index.length * 3);
  for (let i = 0, q = 0; i < index.length; i++, q += 3) {
    const at = index[i] * 3;
    rgb[q] = PALETTE[at];
    rgb[q + 1] = PALETTE[at + 1];
    rgb[q + 2] = PALETTE[at + 2];
  }
  return rgb;
}

/** Index of the first differing byte of two byte arrays, or -1. */
export function firstDifference(a, b) {
  if (a.length !== b.length) return Math.min(a.length, b.length);
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return i;
  return -1;
}

/**
 * The smallest rectangle of RGB picture `b` that differs from `a` ({ x, y, width, height }), or one
 * pixel at the corner when none does: the rectangle the writer must store for `b` after `a`.
 */
export function changedArea(a, b, width) {
  let left = Infinity;
  let top = Infinity;
  let right = -1;
  let bottom = -1;
  for (let p = 0, i = 0; p < a.length; p += 3, i++) {
    if (a[p] === b[p] && a[p + 1] === b[p + 1] && a[p + 2] === b[p + 2]) continue;
    const x = i % width;
    const y = (i - x) / width;
    if (x < left) left = x;
    if (x > right) right = x;
    if (y < top) top = y;
    if (y > bottom) bottom = y;
  }
  if (right < 0) return { x: 0, y: 0, width: 1, height: 1 };
  return { x: left, y: top, width: right - left + 1, height: bottom - top + 1 };
}

/**
 * Checks a written file with both decoders against the source pictures, their delays (hundredths)
 * and the loop setting: every frame as shown, pixel by pixel, and each frame after the first stored
 * as the smallest rectangle that changed. `assert` is node:assert/strict.
 */
export function assertDecodes(assert, bytes, { width, height, pictures, delays, loop }) {
  const expected = pictures.map(expectedRgb);
  const areas = expected.map((rgb, i) => (i ? changedArea(expected[i - 1], rgb, width) : { x: 0, y: 0, width, height }));
  for (const [name, decode] of [["omggif", decodeWithOmggif], ["ImageMagick", decodeWithImageMagick]]) {
    const file = decode(bytes);
    assert.equal(file.loop, loop ? 0 : null, `${name}: looping block`);
    assert.equal(file.frames.length, pictures.length, `${name}: frame count`);
    file.frames.forEach((frame, i) => {
      assert.deepEqual([frame.width, frame.height, frame.delay], [width, height, delays[i]], `${name}: frame ${i}`);
      assert.deepEqual(frame.rect, areas[i], `${name}: frame ${i} stored rectangle`);
      const at = firstDifference(frame.rgb, expected[i]);
      assert.equal(at, -1, `${name}: frame ${i} differs at pixel ${Math.floor(at / 3)}`);
    });
  }
}
