// Reads animated GIFs with two decoders this project did not write: ImageMagick (Debian's identify and
// convert) and the npm package omggif. Each answers the same shape, so a test compares both with the
// pictures it gave the writer.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import omggif from "omggif";
import { PALETTE, indexed } from "../../../web/formats/gif.js";

/** { frames: [{ width, height, delay, rgb }], loop: repeat count or null without a looping block } */
export function decodeWithOmggif(bytes) {
  const reader = new omggif.GifReader(Buffer.from(bytes));
  const frames = [];
  for (let i = 0; i < reader.numFrames(); i++) {
    const info = reader.frameInfo(i);
    const rgba = new Uint8Array(reader.width * reader.height * 4);
    reader.decodeAndBlitFrameRGBA(i, rgba);
    const rgb = new Uint8Array(reader.width * reader.height * 3);
    for (let p = 0, q = 0; p < rgba.length; p += 4, q += 3) rgb.set(rgba.subarray(p, p + 3), q);
    frames.push({ width: info.width, height: info.height, delay: info.delay, rgb });
  }
  return { frames, loop: reader.loopCount() };
}

export function decodeWithImageMagick(bytes) {
  const dir = mkdtempSync(join(tmpdir(), "zelvo-gif-"));
  try {
    const file = join(dir, "a.gif");
    writeFileSync(file, bytes);
    const run = (tool, args) => execFileSync(`/usr/bin/${tool}`, args, { maxBuffer: 1 << 30 });
    const lines = run("identify", ["-format", "%T %w %h\n", file]).toString().trim().split("\n");
    // Only the first frame's description: the looping block applies to the whole file.
    const verbose = run("identify", ["-verbose", `${file}[0]`]).toString();
    const iterations = verbose.match(/^\s*Iterations: (\d+)/m);
    const raw = run("convert", [file, "-depth", "8", "rgb:-"]);
    let at = 0;
    const frames = lines.map((line) => {
      const [delay, width, height] = line.split(" ").map(Number);
      const rgb = new Uint8Array(raw.buffer, raw.byteOffset + at, width * height * 3);
      at += rgb.length;
      return { width, height, delay, rgb };
    });
    if (at !== raw.length) throw new Error(`convert gave ${raw.length} bytes, frames need ${at}`);
    return { frames, loop: iterations ? Number(iterations[1]) : null };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The RGB bytes a picture must decode to: each pixel mapped to its palette colour. */
export function expectedRgb(rgba) {
  const index = indexed(rgba);
  const rgb = new Uint8Array(index.length * 3);
  for (let i = 0; i < index.length; i++) rgb.set(PALETTE.subarray(index[i] * 3, index[i] * 3 + 3), i * 3);
  return rgb;
}

/** Index of the first differing byte of two byte arrays, or -1. */
export function firstDifference(a, b) {
  if (a.length !== b.length) return Math.min(a.length, b.length);
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return i;
  return -1;
}

/**
 * Checks a written file with both decoders against the source pictures, their delays (hundredths)
 * and the loop setting; `assert` is node:assert/strict.
 */
export function assertDecodes(assert, bytes, { width, height, pictures, delays, loop }) {
  const expected = pictures.map(expectedRgb);
  for (const [name, decode] of [["omggif", decodeWithOmggif], ["ImageMagick", decodeWithImageMagick]]) {
    const file = decode(bytes);
    assert.equal(file.loop, loop ? 0 : null, `${name}: looping block`);
    assert.equal(file.frames.length, pictures.length, `${name}: frame count`);
    file.frames.forEach((frame, i) => {
      assert.deepEqual([frame.width, frame.height, frame.delay], [width, height, delays[i]], `${name}: frame ${i}`);
      const at = firstDifference(frame.rgb, expected[i]);
      assert.equal(at, -1, `${name}: frame ${i} differs at pixel ${Math.floor(at / 3)}`);
    });
  }
}
