import { test } from "node:test";
import assert from "node:assert/strict";
import { sniff, declaredSize, checkPicture, typeFromName, recordName, surfaceSize,
  MSG_BYTES, MSG_TYPE, MSG_SIGNATURE, MSG_PIXELS } from "../../../web/image/picture.js";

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

test("names, dropped types and the source surface size", () => {
  assert.deepEqual(["a.PNG", "b.jpg", "c.JPEG", "d.webp", "e.sgf", "png"].map(typeFromName),
    ["image/png", "image/jpeg", "image/jpeg", "image/webp", null, null]);
  assert.deepEqual(["board.png", "my.board.jpeg", "noext", ".png"].map(recordName), ["board.sgf", "my.board.sgf", "noext.sgf", ".png.sgf"]);
  assert.deepEqual(surfaceSize(6000, 4000), { width: 1600, height: 1067 });
  assert.deepEqual(surfaceSize(800, 600), { width: 800, height: 600 });
  assert.deepEqual(surfaceSize(40000, 10), { width: 1600, height: 1 });
});
