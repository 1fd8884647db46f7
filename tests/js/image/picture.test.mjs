import { test } from "node:test";
import assert from "node:assert/strict";
import { sniff, declaredSize, checkPicture, typeFromName, recordName, surfaceSize,
  MSG_BYTES, MSG_TYPE, MSG_SIGNATURE, MSG_PIXELS, MSG_DECODE } from "../../../web/image/picture.js";

const bytes = (...parts) => Uint8Array.from(parts.flatMap((p) => (typeof p === "string" ? [...Buffer.from(p, "latin1")] : p)));
const u32 = (n) => [n >>> 24, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const png = (w, h) => bytes([137, 80, 78, 71, 13, 10, 26, 10], u32(13), "IHDR", u32(w), u32(h), [8, 6, 0, 0, 0]);
// JPEG: an APP0 segment, a restart-free fill byte, then a frame header of the given marker.
const jpeg = (marker, w, h) => bytes([255, 216, 255, 224, 0, 6], "JFIF", [255, 255, marker, 0, 11, 8, h >> 8, h & 255, w >> 8, w & 255, 3]);
const riff = (chunk, body) => bytes("RIFF", [0, 0, 0, 0], "WEBP", chunk, [0, 0, 0, 0], body);
const vp8 = (w, h) => riff("VP8 ", [0, 0, 0, 0x9d, 0x01, 0x2a, w & 255, w >> 8, h & 255, h >> 8]);
const vp8l = (w, h) => {
  const a = w - 1, b = h - 1;
  return riff("VP8L", [0x2f, a & 255, ((a >> 8) & 0x3f) | ((b & 3) << 6), (b >> 2) & 255, (b >> 10) & 15]);
};
const vp8x = (w, h) => riff("VP8X", [0, 0, 0, 0, (w - 1) & 255, ((w - 1) >> 8) & 255, (w - 1) >> 16, (h - 1) & 255, ((h - 1) >> 8) & 255, (h - 1) >> 16]);

test("declared size from PNG, JPEG and WebP headers", () => {
  const cases = [
    [png(20000, 20000), "png", { width: 20000, height: 20000 }],
    [jpeg(0xc0, 6000, 4000), "jpeg", { width: 6000, height: 4000 }],
    [jpeg(0xc2, 640, 480), "jpeg", { width: 640, height: 480 }],
    [vp8(1024, 768), "webp", { width: 1024, height: 768 }],
    [vp8l(16383, 3), "webp", { width: 16383, height: 3 }],
    [vp8x(40000, 10), "webp", { width: 40000, height: 10 }],
    [bytes([137, 80, 78, 71, 13, 10]), "png", null],
    [bytes([255, 216, 255, 218, 0, 2]), "jpeg", null],
    [bytes("GIF89a", [1, 0, 1, 0, 0, 0]), null, null],
  ];
  for (const [data, format, size] of cases) {
    assert.equal(sniff(data), format);
    assert.deepEqual(declaredSize(data), size);
  }
});

test("checks before decoding: size, type or name, signature, declared pixels", () => {
  const refusals = [
    [new Uint8Array(25 * 1024 * 1024 + 1), "a.png", "image/png", MSG_BYTES],
    [png(10, 10), "board.gif", "image/gif", MSG_TYPE],
    [bytes("hello world, not a picture"), "x.png", "", MSG_SIGNATURE],
    [png(20000, 20000), "big.png", "", MSG_PIXELS],
    [jpeg(0xc0, 8000, 5001), "big.jpg", "", MSG_PIXELS],
    [vp8x(40000, 1001), "big", "image/webp", MSG_PIXELS],
  ];
  for (const [data, name, type, message] of refusals) {
    assert.throws(() => checkPicture(data, name, type), { message }, name);
  }
  // The content decides the format; a known type or extension is enough for the name.
  assert.deepEqual(checkPicture(jpeg(0xc0, 8000, 5000), "board.PNG", ""), { width: 8000, height: 5000 });
  assert.deepEqual(checkPicture(png(40000, 10), "clip", "image/png"), { width: 40000, height: 10 });
});

test("headers are scanned as decoders scan them; a size they do not tell is refused undecoded", () => {
  const soi = [255, 216];
  const app0 = [255, 224, 0, 16, ...Buffer.from("JFIF\0"), 1, 1, 0, 0, 1, 0, 1, 0, 0];
  const dqt = [255, 219, 0, 4, 0, 0];
  const sof = (w, h) => [255, 192, 0, 17, 8, h >> 8, h & 255, w >> 8, w & 255, 3, 1, 34, 0, 2, 17, 1, 3, 17, 1];
  const sos = [255, 218, 0, 12, 3, 1, 0, 2, 17, 3, 17, 0, 63, 0, 1, 2, 3];
  const jpegOf = (...parts) => bytes(soi, ...parts, sos);
  // A chunk before IHDR, or a WebP whose first chunk is neither VP8X nor a bitstream: decoders
  // refuse these, and so does the probe.
  const chunk = (type, body) => bytes(u32(body.length), type, body, [0, 0, 0, 0]);
  const pngLate = bytes([137, 80, 78, 71, 13, 10, 26, 10], chunk("tEXt", [65, 0, 66]), chunk("IHDR", [...u32(9000), ...u32(9000), 8, 6, 0, 0, 0]));
  const webpLate = bytes("RIFF", [0, 0, 0, 0], "WEBP", "ICCP", [4, 0, 0, 0, 1, 2, 3, 4], "VP8 ", [0, 0, 0, 0, 0, 0, 0, 0x9d, 1, 0x2a, 0x40, 0x1f, 0x40, 0x1f]);
  const vp8xAlpha = bytes([...vp8x(9000, 9000)], "ALPH", [1, 0, 0, 0, 0, 0]);
  const cases = [
    // One extraneous byte before the frame header (a decoder warns and reads on): 8000 × 8000.
    ["extraneous byte", jpegOf(app0, dqt, [0], sof(8000, 8000)), MSG_PIXELS, { width: 8000, height: 8000 }],
    ["garbage, fill and a stuffed zero", jpegOf(app0, [1, 2, 3, 255, 0, 7], [255, 255, 255], sof(8000, 8000)), MSG_PIXELS, { width: 8000, height: 8000 }],
    ["restart marker between segments", jpegOf([255, 208], dqt, sof(640, 480)), null, { width: 640, height: 480 }],
    ["small picture with extraneous bytes", jpegOf(app0, [9, 9], sof(640, 480)), null, { width: 640, height: 480 }],
    ["scan data before any frame header", jpegOf(app0, sos, sof(100, 100)), MSG_DECODE, null],
    ["a second start of image", jpegOf(app0, soi, sof(100, 100)), MSG_DECODE, null],
    ["a segment running past the end", bytes(soi, app0, [255, 254, 255, 255, 1, 2]), MSG_DECODE, null],
    ["no frame header at all", bytes(soi, app0, dqt), MSG_DECODE, null],
    ["zero height (set later by a DNL marker)", jpegOf(sof(8000, 0)), MSG_DECODE, null],
    ["PNG chunk before IHDR", pngLate, MSG_DECODE, null],
    ["PNG with a damaged signature", bytes([137, 80, 78, 71, 0, 10, 26, 10], [...png(10, 10).subarray(8)]), MSG_DECODE, null],
    ["WebP with another chunk first", webpLate, MSG_DECODE, null],
    ["WebP bitstream without its start code", riff("VP8 ", [0, 0, 0, 0, 0, 0, 0x40, 0x1f, 0x40, 0x1f]), MSG_DECODE, null],
    ["WebP canvas with alpha chunk", vp8xAlpha, MSG_PIXELS, { width: 9000, height: 9000 }],
  ];
  for (const [name, data, message, size] of cases) {
    assert.deepEqual(declaredSize(data), size, name);
    if (message) assert.throws(() => checkPicture(data, "x.jpg", ""), { message }, name);
    else assert.deepEqual(checkPicture(data, "x.jpg", ""), size, name);
  }
});

test("names, dropped types and the source surface size", () => {
  assert.deepEqual(["a.PNG", "b.jpg", "c.JPEG", "d.webp", "e.sgf", "png"].map(typeFromName),
    ["image/png", "image/jpeg", "image/jpeg", "image/webp", null, null]);
  assert.deepEqual(["board.png", "my.board.jpeg", "noext", ".png"].map(recordName), ["board.sgf", "my.board.sgf", "noext.sgf", ".png.sgf"]);
  assert.deepEqual(surfaceSize(6000, 4000), { width: 1600, height: 1067 });
  assert.deepEqual(surfaceSize(800, 600), { width: 800, height: 600 });
  assert.deepEqual(surfaceSize(40000, 10), { width: 1600, height: 1 });
});
