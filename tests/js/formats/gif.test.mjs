import { test } from "node:test";
import assert from "node:assert/strict";
import { GoExport } from "../../../web/formats/export.js";
import { PALETTE, MAX_GIF_BYTES, changedRect } from "../../../web/formats/gif.js";
import { assertDecodes, decodeWithOmggif } from "./gif-decoders.mjs";
import { boardPicture, noisePicture } from "./gif-pictures.mjs";

const { Gif, indexed, lzw } = GoExport;
const MSG_TOO_LARGE = "GIFが大きすぎます。範囲や画像サイズを小さくしてください。";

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

/** Each frame's graphic control and image descriptor bytes, from the end of the colour table on. */
function frameHeads(file, at) {
  const heads = [];
  if (file[at] === 0x21 && file[at + 1] === 0xff) at += 19;
  while (file[at] !== 0x3b) {
    heads.push(Array.from(file.subarray(at, at + 19)));
    at += 19;
    while (file[at] !== 0) at += file[at] + 1;
    at++;
  }
  return { heads, end: at };
}

test("the file layout: header, screen, colour table, looping block, frame blocks, trailer", async () => {
  const red = [255, 0, 0];
  const black = [0, 0, 0];
  for (const loop of [true, false]) {
    const gif = new Gif(3, 2, loop);
    gif.frame(rgba(...Array(6).fill(red)), 0.5);
    gif.frame(rgba(...Array(6).fill(black)), 1);
    gif.frame(rgba(...Array(6).fill(black)), 0.001);
    gif.frame(rgba(black, black, black, black, red, black), 2);
    const blob = gif.finish();
    assert.equal(blob.type, "image/gif");
    const file = await bytesOf(blob);
    assert.deepEqual(Array.from(file.subarray(0, 13)), [71, 73, 70, 56, 57, 97, 3, 0, 2, 0, 0xf7, 0, 0]);
    assert.deepEqual(file.subarray(13, 13 + 768), PALETTE);
    const netscape = [0x21, 0xff, 11, ...Buffer.from("NETSCAPE2.0"), 3, 1, 0, 0, 0];
    if (loop) assert.deepEqual(Array.from(file.subarray(781, 800)), netscape);
    else assert.equal(file[781], 0x21, "a frame follows the colour table");
    const { heads, end } = frameHeads(file, 781);
    // Graphic control (flags: do not dispose; from the second frame on, index 0 transparent), delay,
    // then the image descriptor with its rectangle: the whole picture, what changed, one pixel when
    // nothing did.
    assert.deepEqual(heads, [
      [0x21, 0xf9, 4, 0x04, 50, 0, 0, 0, 0x2c, 0, 0, 0, 0, 3, 0, 2, 0, 0, 8],
      [0x21, 0xf9, 4, 0x05, 100, 0, 0, 0, 0x2c, 0, 0, 0, 0, 3, 0, 2, 0, 0, 8],
      [0x21, 0xf9, 4, 0x05, 1, 0, 0, 0, 0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 8],
      [0x21, 0xf9, 4, 0x05, 200, 0, 0, 0, 0x2c, 1, 0, 1, 0, 1, 0, 1, 0, 0, 8],
    ], loop ? "looping" : "once");
    assert.equal(end, file.length - 1);
    assert.equal(file[end], 0x3b);
  }
});

test("changedRect: the smallest rectangle of changed colours; the two blacks and two whites are one colour", () => {
  const width = 5;
  // `shown` as the writer keeps it: 216 and 255 for black and white.
  const shown = Uint8Array.from({ length: 20 }, (_, i) => [216, 255, 7, 100][i % 4]);
  const cases = [
    ["nothing", [], null],
    ["black and white written as the other entries", [[0, 0], [1, 215], [5, 215], [8, 0]], null],
    ["one pixel", [[7, 1]], { left: 2, top: 1, width: 1, height: 1 }],
    ["first and last pixel", [[0, 1], [19, 1]], { left: 0, top: 0, width: 5, height: 4 }],
    ["end of a row, start of a later one", [[4, 1], [10, 1]], { left: 0, top: 0, width: 5, height: 3 }],
    ["a middle row reaches further", [[6, 1], [13, 1], [11, 1], [9, 2]], { left: 1, top: 1, width: 4, height: 2 }],
    ["one column", [[2, 1], [17, 1]], { left: 2, top: 0, width: 1, height: 4 }],
  ];
  for (const [name, changes, rect] of cases) {
    const pixels = Uint8Array.from(shown);
    for (const [at, value] of changes) pixels[at] = value;
    assert.deepEqual(changedRect(shown, pixels, width), rect, name);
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

test("writing stops with the size message once the file passes its limit, and not at the limit", async () => {
  const noise = noisePicture(40, 40);
  const frames = [boardPicture(9, 40, 1), noise, boardPicture(9, 40, 2)];
  const write = (maxBytes, count = frames.length) => {
    const gif = new Gif(40, 40, true, { maxBytes });
    frames.slice(0, count).forEach((frame) => gif.frame(frame, 1));
    return gif;
  };
  const size = (await bytesOf(write(Infinity).finish())).length;
  const afterTwo = write(Infinity, 2).length;
  assert.equal((await bytesOf(write(size).finish())).length, size, "a file of exactly the limit");
  const tooSmall = write(size - 1);
  assert.throws(() => tooSmall.finish(), { message: MSG_TOO_LARGE });
  // A frame that passes the limit is refused, and so is everything after it.
  for (const limit of [afterTwo, afterTwo + 1]) {
    const gif = write(limit, 2);
    assert.throws(() => gif.frame(frames[2], 1), { message: MSG_TOO_LARGE });
    assert.throws(() => gif.finish(), { message: MSG_TOO_LARGE });
  }
  assert.throws(() => write(afterTwo - 1, 2), { message: MSG_TOO_LARGE });
});

test("the size limit is 50 MiB unless another is given", () => {
  const gif = new Gif(1, 1);
  assert.equal(gif.maxBytes, 52428800);
  assert.equal(MAX_GIF_BYTES, 52428800);
  gif.append(new Uint8Array(MAX_GIF_BYTES - gif.length));
  assert.equal(gif.length, 52428800);
  assert.throws(() => gif.append(Uint8Array.of(0x3b)), { message: MSG_TOO_LARGE });
});

test("ImageMagick and omggif read every frame, delay and pixel of the written files", async () => {
  const board = (size, side, frame) => boardPicture(size, side, frame, size);
  const cases = [
    { name: "9 lines", side: 230, pictures: [0, 7, 14].map((n) => board(9, 230, n)), seconds: [1, 0.5, 2], loop: true },
    { name: "13 lines", side: 345, pictures: [0, 7].map((n) => board(13, 345, n)), seconds: [3, 4], loop: false },
    { name: "19 lines", side: 460, pictures: [0, 7].map((n) => board(19, 460, n)), seconds: [5, 1], loop: true },
    { name: "one frame", side: 101, pictures: [board(19, 101, 0)], seconds: [0.5], loop: false },
    // Repeated positions (a pass) store one unchanged pixel; noise changes nearly everything, and
    // where it happens to match the board its pixels are left transparent.
    { name: "repeats and noise", side: 64,
      pictures: [board(9, 64, 3), board(9, 64, 3), noisePicture(64, 64), board(9, 64, 4), board(9, 64, 4)],
      seconds: [1, 1, 1, 1, 1], loop: true },
    { name: "many frames", side: 24, pictures: Array.from({ length: 120 }, (_, i) => board(9, 24, i)),
      seconds: Array(120).fill(0.5), loop: true },
  ];
  for (const { name, side, pictures, seconds, loop } of cases) {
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
