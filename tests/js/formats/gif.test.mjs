import { test } from "node:test";
import assert from "node:assert/strict";
import { GoExport } from "../../../web/formats/export.js";
import { PALETTE, MAX_GIF_BYTES } from "../../../web/formats/gif.js";
import { assertDecodes } from "./gif-decoders.mjs";
import { boardPicture, noisePicture } from "./gif-pictures.mjs";

const { Gif, indexed, lzw } = GoExport;

const bytesOf = async (blob) => new Uint8Array(await blob.arrayBuffer());
const rgba = (...pixels) => Uint8Array.from(pixels.flatMap(([r, g, b]) => [r, g, b, 255]));

/** The 9-bit codes of an LZW stream, least significant bit first. */
function codesOf(bytes) {
  const codes = [];
  for (let bit = 0; bit + 9 <= bytes.length * 8; bit += 9) {
    let code = 0;
    for (let k = 0; k < 9; k++) code |= ((bytes[(bit + k) >> 3] >> ((bit + k) & 7)) & 1) << k;
    codes.push(code);
  }
  return codes;
}

test("the palette: a 6 × 6 × 6 cube in steps of 51, then 40 greys", () => {
  assert.equal(PALETTE.length, 768);
  const entry = (i) => Array.from(PALETTE.subarray(i * 3, i * 3 + 3));
  const cases = [[0, [0, 0, 0]], [1, [0, 0, 51]], [6, [0, 51, 0]], [36, [51, 0, 0]], [180, [255, 0, 0]],
    [206, [255, 204, 102]], [215, [255, 255, 255]], [216, [0, 0, 0]], [217, [7, 7, 7]], [230, [92, 92, 92]],
    [245, [190, 190, 190]], [255, [255, 255, 255]]];
  for (const [index, colour] of cases) assert.deepEqual(entry(index), colour, `entry ${index}`);
});

test("indexed maps each pixel by the formula alone, greys below a spread of 18", () => {
  const cases = [
    [[0, 0, 0], 216], [[255, 255, 255], 255], [[255, 0, 0], 180], [[235, 195, 101], 206],
    [[192, 192, 192], 245], [[250, 240, 233], 253], [[250, 240, 232], 215],
    [[0, 0, 25], 0], [[0, 0, 26], 1], [[25, 0, 0], 0], [[26, 0, 0], 36],
    [[3, 3, 10], 216 + 1], [[100, 100, 117], 216 + 16], [[100, 100, 118], 2 * 36 + 2 * 6 + 2],
  ];
  const out = indexed(rgba(...cases.map(([colour]) => colour)));
  assert.deepEqual(Array.from(out), cases.map(([, index]) => index));
  // Alpha is ignored, and a trailing partial pixel gives nothing.
  assert.deepEqual(Array.from(indexed(Uint8Array.of(255, 0, 0, 0, 9, 9))), [180]);
});

test("lzw writes 9-bit codes: one-colour 2 × 2, nothing, and a long stream cleared before code 500", () => {
  const four = lzw(Uint8Array.of(216, 216, 216, 216));
  assert.deepEqual(codesOf(four).slice(0, 5), [256, 216, 258, 216, 257]);
  assert.deepEqual(Array.from(four), [0x00, 0xb1, 0x09, 0xc4, 0x16, 0x10]);
  assert.deepEqual(codesOf(lzw(new Uint8Array(0))).slice(0, 2), [256, 257]);

  // Varied pixels fill the dictionary quickly; between clears at most 242 codes are added.
  const pixels = Uint8Array.from({ length: 60000 }, (_, i) => (i * 7 + (i >> 5) * 13) % 256);
  const codes = codesOf(lzw(pixels));
  assert.equal(codes[0], 256);
  let added = 0;
  let clears = 0;
  let covered = 0;
  for (const code of codes.slice(1)) {
    if (code === 257) break;
    assert.ok(code < 500, `code ${code}`);
    if (code === 256) {
      assert.equal(added, 242);
      added = 0;
      clears++;
    } else {
      added++;
      covered++;
    }
  }
  assert.ok(clears > 10);
  assert.ok(covered < pixels.length, "repeated strings were coded once");
});

test("the file layout: header, screen, colour table, looping block, frame blocks, trailer", async () => {
  for (const loop of [true, false]) {
    const gif = new Gif(3, 2, loop);
    gif.frame(rgba(...Array(6).fill([255, 0, 0])), 0.5);
    gif.frame(rgba(...Array(6).fill([0, 0, 0])), 1);
    gif.frame(rgba(...Array(6).fill([0, 0, 0])), 0.001);
    const blob = gif.finish();
    assert.equal(blob.type, "image/gif");
    const file = await bytesOf(blob);
    assert.deepEqual(Array.from(file.subarray(0, 13)), [71, 73, 70, 56, 57, 97, 3, 0, 2, 0, 0xf7, 0, 0]);
    assert.deepEqual(file.subarray(13, 13 + 768), PALETTE);
    let at = 13 + 768;
    const netscape = [0x21, 0xff, 11, ...Buffer.from("NETSCAPE2.0"), 3, 1, 0, 0, 0];
    if (loop) {
      assert.deepEqual(Array.from(file.subarray(at, at + 19)), netscape);
      at += 19;
    }
    for (const delay of [50, 100, 1]) {
      assert.deepEqual(Array.from(file.subarray(at, at + 19)),
        [0x21, 0xf9, 4, 0x04, delay, 0, 0, 0, 0x2c, 0, 0, 0, 0, 3, 0, 2, 0, 0, 8], `delay ${delay}`);
      at += 19;
      while (file[at] !== 0) at += file[at] + 1;
      at++;
    }
    assert.equal(at, file.length - 1);
    assert.equal(file[at], 0x3b);
  }
});

test("a frame is refused unless it holds width × height × 4 bytes", async () => {
  const gif = new Gif(4, 3);
  for (const pixels of [new Uint8Array(4 * 3 * 4 - 4), new Uint8Array(4 * 4 * 4), new Uint8Array(4 * 3 * 3), null]) {
    assert.throws(() => gif.frame(pixels, 1), { message: "GIFの画像サイズが一致しません。" });
  }
  for (const pixels of [new Uint8Array(11), new Uint8Array(13), new Uint8Array(48), null]) {
    assert.throws(() => gif.indexedFrame(pixels, 1), { message: "GIFの画像サイズが一致しません。" });
  }
  gif.frame(new Uint8Array(48), 1);
  assert.equal(decodeFrames(await bytesOf(gif.finish())), 1, "refused frames left nothing behind");
  // Frames given as palette indices are written exactly as from their RGBA bytes.
  const picture = boardPicture(9, 60, 3);
  const [a, b] = [new Gif(60, 60), new Gif(60, 60)];
  a.frame(picture, 0.7);
  b.indexedFrame(GoExport.indexed(picture), 0.7);
  assert.deepEqual(await bytesOf(b.finish()), await bytesOf(a.finish()));
  for (const [w, h] of [[0, 5], [5, 1.5], [70000, 1]]) assert.throws(() => new Gif(w, h), RangeError);
});

function decodeFrames(bytes) {
  let count = 0;
  for (let at = 13 + 768; bytes[at] !== 0x3b;) {
    if (bytes[at] === 0x2c) {
      count++;
      at += 11;
    } else at += 2;
    while (bytes[at] !== 0) at += bytes[at] + 1;
    at++;
  }
  return count;
}

test("writing stops with the size message once the file passes 50 MiB", () => {
  const side = 512;
  const noise = noisePicture(side, side);
  const gif = new Gif(side, side);
  // Stands for the frames written so far, so the test need not encode 50 MiB of pictures.
  gif.append(new Uint8Array(MAX_GIF_BYTES - 3 * side * side));
  let frames = 0;
  assert.throws(() => {
    for (; frames < 10; frames++) gif.frame(noise, 1);
  }, { message: "GIFが大きすぎます。範囲や画像サイズを小さくしてください。" });
  assert.ok(frames >= 1 && frames <= 3, `${frames} frames fit`);
  assert.ok(gif.length > MAX_GIF_BYTES);
  assert.throws(() => gif.finish(), { message: "GIFが大きすぎます。範囲や画像サイズを小さくしてください。" });
});

test("ImageMagick and omggif read every frame, delay and pixel of the written files", async () => {
  const cases = [
    { name: "9 lines", size: 9, side: 230, frames: 3, seconds: [1, 0.5, 2], loop: true },
    { name: "13 lines", size: 13, side: 345, frames: 2, seconds: [3, 4], loop: false },
    { name: "19 lines", size: 19, side: 460, frames: 2, seconds: [5, 1], loop: true },
    { name: "one frame", size: 19, side: 101, frames: 1, seconds: [0.5], loop: false },
    { name: "500 frames", size: 9, side: 24, frames: 500, seconds: Array(500).fill(0.5), loop: true },
  ];
  for (const { name, size, side, frames, seconds, loop } of cases) {
    const pictures = Array.from({ length: frames }, (_, i) => boardPicture(size, side, i * 7, size));
    const gif = new Gif(side, side, loop);
    pictures.forEach((picture, i) => gif.frame(picture, seconds[i]));
    const bytes = await bytesOf(gif.finish());
    assertDecodes(assert, bytes, {
      width: side, height: side, pictures, delays: seconds.map((s) => Math.round(s * 100)), loop,
    });
    assert.ok(bytes.length > 0, name);
  }
});

test("a picture that is not square and pure noise decodes exactly", async () => {
  const width = 301;
  const height = 17;
  const picture = noisePicture(width, height);
  const gif = new Gif(width, height);
  gif.frame(picture, 1);
  assertDecodes(assert, await bytesOf(gif.finish()), { width, height, pictures: [picture], delays: [100], loop: true });
});
