// Checks of a picture file before it is decoded: size, type, signature and the pixel dimensions
// declared in its header. Pure: works on bytes, no document needed.

export const MAX_BYTES = 25 * 1024 * 1024;
export const MAX_PIXELS = 40000000;
export const MSG_BYTES = "画像は25MB以下にしてください。";
export const MSG_TYPE = "PNG・JPG・WebP画像を選んでください。";
export const MSG_SIGNATURE = "PNG・JPG・WebP形式の画像を選んでください。";
export const MSG_PIXELS = "画像は4000万画素以下にしてください。";
export const MSG_DECODE = "画像を開けませんでした。";

const TYPES = ["image/png", "image/jpeg", "image/webp"];
const NAME = /\.(png|jpe?g|webp)$/i;

/** The content's format from its first 12 bytes: "png", "jpeg", "webp" or null. */
export function sniff(bytes) {
  const b = bytes;
  if (b.length >= 4 && b[0] === 137 && b[1] === 80 && b[2] === 78 && b[3] === 71) return "png";
  if (b.length >= 3 && b[0] === 255 && b[1] === 216 && b[2] === 255) return "jpeg";
  const text = (from, to) => String.fromCharCode(...b.subarray(from, to));
  if (b.length >= 12 && text(0, 4) === "RIFF" && text(8, 12) === "WEBP") return "webp";
  return null;
}

const be16 = (b, i) => (b[i] << 8) | b[i + 1];
const be32 = (b, i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
const le16 = (b, i) => b[i] | (b[i + 1] << 8);
const le24 = (b, i) => b[i] | (b[i + 1] << 8) | (b[i + 2] << 16);

/** PNG: the signature, then the IHDR chunk first (decoders refuse anything else). */
function pngSize(b) {
  const signature = [137, 80, 78, 71, 13, 10, 26, 10];
  if (b.length < 24 || signature.some((byte, i) => b[i] !== byte)) return null;
  if (be32(b, 8) !== 13 || String.fromCharCode(...b.subarray(12, 16)) !== "IHDR") return null;
  return { width: be32(b, 16), height: be32(b, 20) };
}

/**
 * JPEG: the markers after the start of image, read as a JPEG decoder reads them: any bytes other
 * than 0xFF between segments are skipped (a decoder warns of "extraneous bytes" and goes on), runs of
 * 0xFF are fill, 0xFF 0x00 is no marker; restart and TEM markers carry no length. The first frame
 * header gives the size; scan data, an end of image or a second start of image before it leave the
 * size unreadable, as does a segment running past the end.
 */
function jpegSize(b) {
  let i = 2;
  for (;;) {
    while (i < b.length && b[i] !== 0xff) i++;
    while (i < b.length && b[i] === 0xff) i++;
    if (i >= b.length) return null;
    const marker = b[i++];
    if (marker === 0x00 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;
    if (marker === 0xd8 || marker === 0xd9 || marker === 0xda) return null;
    if (i + 2 > b.length) return null;
    const length = be16(b, i);
    const frame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (frame) return length >= 8 && i + 7 <= b.length ? { width: be16(b, i + 5), height: be16(b, i + 3) } : null;
    if (length < 2 || i + length > b.length) return null;
    i += length;
  }
}

/**
 * WebP: the first chunk after the RIFF header. VP8X declares the canvas (which the image inside
 * must match); without it the first chunk must be the VP8 or VP8L bitstream, with its start code
 * or signature.
 */
function webpSize(b) {
  const chunk = b.length >= 16 ? String.fromCharCode(...b.subarray(12, 16)) : "";
  if (chunk === "VP8X" && b.length >= 30) return { width: 1 + le24(b, 24), height: 1 + le24(b, 27) };
  if (chunk === "VP8 " && b.length >= 30 && b[23] === 0x9d && b[24] === 0x01 && b[25] === 0x2a && !(b[20] & 1)) {
    return { width: le16(b, 26) & 0x3fff, height: le16(b, 28) & 0x3fff };
  }
  if (chunk === "VP8L" && b.length >= 25 && b[20] === 0x2f) {
    const [b0, b1, b2, b3] = [b[21], b[22], b[23], b[24]];
    return { width: 1 + (((b1 & 0x3f) << 8) | b0), height: 1 + (((b3 & 0x0f) << 10) | (b2 << 2) | ((b1 & 0xc0) >> 6)) };
  }
  return null;
}

/** Width and height declared by the file's header, or null when the header cannot be read. */
export function declaredSize(bytes) {
  const format = sniff(bytes);
  const size = format === "png" ? pngSize(bytes) : format === "jpeg" ? jpegSize(bytes) : format === "webp" ? webpSize(bytes) : null;
  return size && size.width > 0 && size.height > 0 ? size : null;
}

/**
 * Every check that needs no decoding, in order: byte size, type or name, signature, and the
 * declared pixel count (so a small file declaring a huge picture is refused before it is decoded).
 * A picture whose size its header does not tell is refused as one that cannot be opened: nothing
 * is decoded without its size known to be within the limit. Throws the message of the first
 * failing check; returns the declared {width, height}.
 */
export function checkPicture(bytes, name = "", type = "") {
  if (bytes.length > MAX_BYTES) throw new Error(MSG_BYTES);
  if (!TYPES.includes(String(type).toLowerCase()) && !NAME.test(String(name))) throw new Error(MSG_TYPE);
  if (!sniff(bytes.subarray(0, 12))) throw new Error(MSG_SIGNATURE);
  const size = declaredSize(bytes);
  if (!size) throw new Error(MSG_DECODE);
  if (size.width * size.height > MAX_PIXELS) throw new Error(MSG_PIXELS);
  return size;
}

/** The type a dropped file's name asks for: "image/png", "image/jpeg", "image/webp" or null. */
export function typeFromName(name) {
  const dot = String(name).lastIndexOf(".");
  const ext = dot >= 0 ? String(name).slice(dot + 1).toLowerCase() : "";
  return { png: "image/png", jpg: "image/jpeg", jpeg: "image/jpeg", webp: "image/webp" }[ext] ?? null;
}

/** The record's file name: the picture's name without its last extension, plus ".sgf". */
export function recordName(name) {
  const text = String(name ?? "");
  const dot = text.lastIndexOf(".");
  return `${dot > 0 ? text.slice(0, dot) : text}.sgf`;
}

/** The source surface for a picture: at most 1600 px on the longer side, at least 1 px each way. */
export function surfaceSize(width, height, limit = 1600) {
  const factor = Math.min(1, limit / Math.max(width, height));
  return { width: Math.max(1, Math.round(width * factor)), height: Math.max(1, Math.round(height * factor)) };
}
