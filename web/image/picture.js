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
const le16 = (b, i) => b[i] | (b[i + 1] << 8);
const le24 = (b, i) => b[i] | (b[i + 1] << 8) | (b[i + 2] << 16);

/** Width and height declared by the file's header, or null when the header cannot be read. */
export function declaredSize(bytes) {
  const b = bytes;
  const format = sniff(b);
  if (format === "png") {
    if (b.length < 24 || String.fromCharCode(...b.subarray(12, 16)) !== "IHDR") return null;
    const view = new DataView(b.buffer, b.byteOffset, b.byteLength);
    return { width: view.getUint32(16), height: view.getUint32(20) };
  }
  if (format === "jpeg") {
    let i = 2;
    while (i + 3 < b.length) {
      if (b[i] !== 0xff) return null;
      const marker = b[i + 1];
      if (marker === 0xff) { i++; continue; } // fill byte
      if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { i += 2; continue; }
      if (marker === 0xd9 || marker === 0xda) return null; // image data before any frame header
      const length = be16(b, i + 2);
      const frame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
      if (frame) return i + 8 < b.length ? { width: be16(b, i + 7), height: be16(b, i + 5) } : null;
      if (length < 2) return null;
      i += 2 + length;
    }
    return null;
  }
  if (format === "webp") {
    const chunk = b.length >= 16 ? String.fromCharCode(...b.subarray(12, 16)) : "";
    if (chunk === "VP8 " && b.length >= 30) return { width: le16(b, 26) & 0x3fff, height: le16(b, 28) & 0x3fff };
    if (chunk === "VP8L" && b.length >= 25 && b[20] === 0x2f) {
      const [b0, b1, b2, b3] = [b[21], b[22], b[23], b[24]];
      return { width: 1 + (((b1 & 0x3f) << 8) | b0), height: 1 + (((b3 & 0x0f) << 10) | (b2 << 2) | ((b1 & 0xc0) >> 6)) };
    }
    if (chunk === "VP8X" && b.length >= 30) return { width: 1 + le24(b, 24), height: 1 + le24(b, 27) };
    return null;
  }
  return null;
}

/**
 * Every check that needs no decoding, in order: byte size, type or name, signature, and the
 * declared pixel count (so a small file declaring a huge picture is refused before it is decoded).
 * Throws the message of the first failing check.
 */
export function checkPicture(bytes, name = "", type = "") {
  if (bytes.length > MAX_BYTES) throw new Error(MSG_BYTES);
  if (!TYPES.includes(String(type).toLowerCase()) && !NAME.test(String(name))) throw new Error(MSG_TYPE);
  if (!sniff(bytes.subarray(0, 12))) throw new Error(MSG_SIGNATURE);
  const size = declaredSize(bytes);
  if (size && size.width * size.height > MAX_PIXELS) throw new Error(MSG_PIXELS);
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
