// Animated GIF89a writer for the move animation: a fixed 256-colour palette, one formula per pixel
// (no dithering, no colour search) and an LZW coder that keeps every code at 9 bits by starting over
// before its dictionary reaches 512 entries. After the first frame, each frame holds only the
// smallest rectangle that changed since the frame before, drawn over it (disposal "do not dispose"),
// its unchanged pixels transparent. Loads in Node: nothing here touches the DOM.

export const MSG_GIF_TOO_LARGE = "GIFが大きすぎます。範囲や画像サイズを小さくしてください。";
export const MSG_GIF_FRAME = "GIFの画像サイズが一致しません。";
export const MAX_GIF_BYTES = 50 * 1024 * 1024;

const CLEAR = 256;
const END = 257;
const FIRST_CODE = 258;
const RESET_AT = 500;
const MAX_BLOCK = 255;
// Palette entries 0 (the cube's black) and 216 (the first grey) are both (0, 0, 0), and 215 and 255
// both (255, 255, 255). Frames write one index for each colour (216 and 255), which frees index 0 to
// mark the pixels a frame leaves as they were.
const TRANSPARENT = 0;
const SAME = Uint8Array.from({ length: 256 }, (_, i) => (i === 0 ? 216 : i === 215 ? 255 : i));

/** The 256 colours as R, G, B bytes: a 6 × 6 × 6 cube (steps of 51), then 40 greys. */
export const PALETTE = (() => {
  const table = new Uint8Array(256 * 3);
  for (let i = 0; i < 216; i++) {
    table[i * 3] = 51 * Math.floor(i / 36);
    table[i * 3 + 1] = 51 * (Math.floor(i / 6) % 6);
    table[i * 3 + 2] = 51 * (i % 6);
  }
  for (let n = 0; n < 40; n++) table[(216 + n) * 3] = table[(216 + n) * 3 + 1] = table[(216 + n) * 3 + 2] = Math.floor((n * 255 * 2 + 39) / 78);
  return table;
})();

// round(v ÷ 51) with halves upward, already weighted for red (× 36) and green (× 6).
const CUBE_R = new Uint8Array(256);
const CUBE_G = new Uint8Array(256);
const CUBE_B = new Uint8Array(256);
for (let v = 0; v < 256; v++) {
  const q = Math.floor((2 * v + 51) / 102);
  CUBE_R[v] = q * 36;
  CUBE_G[v] = q * 6;
  CUBE_B[v] = q;
}
// 216 + round((sum ÷ 3) × 39 ÷ 255) for every channel sum 0..765.
const GREY = new Uint8Array(766);
for (let sum = 0; sum <= 765; sum++) GREY[sum] = 216 + Math.floor((sum * 78 + 765) / 1530);

/** Palette index of each pixel of RGBA bytes (alpha ignored). */
export function indexed(rgba) {
  const count = Math.floor(rgba.length / 4);
  const out = new Uint8Array(count);
  for (let i = 0, j = 0; i < count; i++, j += 4) {
    const r = rgba[j];
    const g = rgba[j + 1];
    const b = rgba[j + 2];
    let hi = r > g ? r : g;
    let lo = r > g ? g : r;
    if (b > hi) hi = b;
    if (b < lo) lo = b;
    out[i] = hi - lo < 18 ? GREY[r + g + b] : CUBE_R[r] + CUBE_G[g] + CUBE_B[b];
  }
  return out;
}

// The dictionary maps (prefix code, pixel) to its code: one slot per pair, 0 meaning absent. Only the
// slots filled since the last clear are emptied again, so a clear costs at most 242 writes.
const table = new Uint16Array(512 * 256);
const filled = new Int32Array(RESET_AT - FIRST_CODE);

/** LZW code bytes of palette indices: 9-bit codes packed least significant bit first. */
export function lzw(pixels) {
  const n = pixels.length;
  // At most one code per pixel, a clear every 242 codes, and the first clear and the end code.
  const codes = n + Math.ceil(n / (RESET_AT - FIRST_CODE)) + 3;
  const out = new Uint8Array(Math.ceil((codes * 9) / 8) + 1);
  let pos = 0;
  let bits = 0;
  let count = 0;
  const put = (code) => {
    bits |= code << count;
    count += 9;
    while (count >= 8) {
      out[pos++] = bits & 0xff;
      bits >>>= 8;
      count -= 8;
    }
  };
  let next = FIRST_CODE;
  let used = 0;
  put(CLEAR);
  if (n > 0) {
    let prefix = pixels[0];
    for (let i = 1; i < n; i++) {
      const p = pixels[i];
      const slot = (prefix << 8) | p;
      const code = table[slot];
      if (code !== 0) {
        prefix = code;
        continue;
      }
      put(prefix);
      table[slot] = next++;
      filled[used++] = slot;
      if (next === RESET_AT) {
        put(CLEAR);
        for (let k = 0; k < used; k++) table[filled[k]] = 0;
        used = 0;
        next = FIRST_CODE;
      }
      prefix = p;
    }
    put(prefix);
  }
  put(END);
  for (let k = 0; k < used; k++) table[filled[k]] = 0;
  if (count > 0) out[pos++] = bits & 0xff;
  return out.subarray(0, pos);
}

function checkSide(value) {
  if (!Number.isInteger(value) || value < 1 || value > 0xffff) throw new RangeError(MSG_GIF_FRAME);
  return value;
}

/**
 * The smallest rectangle ({left, top, width, height}) holding every pixel of palette indices
 * `pixels` whose colour differs from `shown` (both `width` wide; `shown` holds 216 and 255 for black
 * and white), or null when none does.
 */
export function changedRect(shown, pixels, width) {
  const n = pixels.length;
  let first = 0;
  while (first < n && SAME[pixels[first]] === shown[first]) first++;
  if (first === n) return null;
  let last = n - 1;
  while (SAME[pixels[last]] === shown[last]) last--;
  const top = Math.floor(first / width);
  const bottom = Math.floor(last / width);
  let left = first % width;
  let right = last % width;
  if (left > right) [left, right] = [right, left];
  // Rows between the first and the last change widen the rectangle sideways only.
  for (let y = top; y <= bottom && (left > 0 || right < width - 1); y++) {
    const row = y * width;
    for (let x = 0; x < left; x++) {
      if (SAME[pixels[row + x]] !== shown[row + x]) {
        left = x;
        break;
      }
    }
    for (let x = width - 1; x > right; x--) {
      if (SAME[pixels[row + x]] !== shown[row + x]) {
        right = x;
        break;
      }
    }
  }
  return { left, top, width: right - left + 1, height: bottom - top + 1 };
}

/** An animated GIF being written: `frame` per picture, then `finish` for the file. */
export class Gif {
  /** `maxBytes` (50 MiB unless given): the largest file; writing past it stops with MSG_GIF_TOO_LARGE. */
  constructor(width, height, loop = true, { maxBytes = MAX_GIF_BYTES } = {}) {
    this.width = checkSide(width);
    this.height = checkSide(height);
    this.maxBytes = maxBytes;
    this.parts = [];
    this.length = 0;
    // The picture so far, as palette indices (216 and 255 for black and white), and room for a
    // frame's rectangle.
    this.shown = null;
    this.area = null;
    const head = new Uint8Array(13 + 768);
    head.set([0x47, 0x49, 0x46, 0x38, 0x39, 0x61]);
    head.set([width & 0xff, width >> 8, height & 0xff, height >> 8, 0xf7, 0, 0], 6);
    head.set(PALETTE, 13);
    this.append(head);
    if (loop) {
      const netscape = [0x21, 0xff, 11, ..."NETSCAPE2.0"].map((c) => (typeof c === "string" ? c.charCodeAt(0) : c));
      this.append(Uint8Array.from([...netscape, 3, 1, 0, 0, 0]));
    }
  }

  append(part) {
    this.parts.push(part);
    this.length += part.length;
    if (this.length > this.maxBytes) throw new RangeError(MSG_GIF_TOO_LARGE);
  }

  /** Adds a frame of RGBA bytes shown for `seconds` (at least 1/100 s). */
  frame(rgba, seconds) {
    if (!rgba || rgba.length !== this.width * this.height * 4) throw new RangeError(MSG_GIF_FRAME);
    this.indexedFrame(indexed(rgba), seconds);
  }

  /**
   * Adds a frame given as palette indices (what `indexed` makes of its RGBA bytes), so that a
   * caller can map the colours and encode the frame in separate tasks.
   */
  indexedFrame(pixels, seconds) {
    if (!pixels || pixels.length !== this.width * this.height) throw new RangeError(MSG_GIF_FRAME);
    const delay = Math.min(0xffff, Math.max(1, Math.floor(Number(seconds) * 100 + 0.5) || 1));
    const first = this.shown === null;
    // An unchanged frame still needs its own delay: one pixel, left as it was.
    const rect = first
      ? { left: 0, top: 0, width: this.width, height: this.height }
      : changedRect(this.shown, pixels, this.width) ?? { left: 0, top: 0, width: 1, height: 1 };
    const data = lzw(this.rectangle(pixels, rect, first));
    this.remember(pixels, rect);
    const blocks = Math.ceil(data.length / MAX_BLOCK);
    const part = new Uint8Array(8 + 10 + 1 + blocks + data.length + 1);
    const { left: x, top: y, width: w, height: h } = rect;
    // Disposal 1 (leave the frame in place); later frames mark index 0 transparent.
    part.set([0x21, 0xf9, 4, first ? 0x04 : 0x05, delay & 0xff, delay >> 8, TRANSPARENT, 0]);
    part.set([0x2c, x & 0xff, x >> 8, y & 0xff, y >> 8, w & 0xff, w >> 8, h & 0xff, h >> 8, 0], 8);
    part[18] = 8;
    let at = 19;
    for (let from = 0; from < data.length; from += MAX_BLOCK) {
      const size = Math.min(MAX_BLOCK, data.length - from);
      part[at++] = size;
      part.set(data.subarray(from, from + size), at);
      at += size;
    }
    part[at] = 0;
    this.append(part);
    // The file so far is kept as one data object that the next part is added to: each frame's bytes
    // are copied once, here, instead of the whole file at once in `finish`.
    this.parts = [new Blob(this.parts)];
  }

  /** The indices written for `rect`: 216 and 255 for black and white, 0 where nothing changes. */
  rectangle(pixels, rect, first) {
    if (!this.area) this.area = new Uint8Array(this.width * this.height);
    const out = this.area.subarray(0, rect.width * rect.height);
    const { shown } = this;
    let k = 0;
    for (let y = rect.top; y < rect.top + rect.height; y++) {
      for (let i = y * this.width + rect.left, end = i + rect.width; i < end; i++) {
        const v = SAME[pixels[i]];
        out[k++] = first || v !== shown[i] ? v : TRANSPARENT;
      }
    }
    return out;
  }

  /** Keeps the picture as shown once `rect` of `pixels` is drawn. */
  remember(pixels, rect) {
    if (!this.shown) this.shown = new Uint8Array(this.width * this.height);
    const { shown } = this;
    for (let y = rect.top; y < rect.top + rect.height; y++) {
      for (let i = y * this.width + rect.left, end = i + rect.width; i < end; i++) shown[i] = SAME[pixels[i]];
    }
  }

  /** Ends the file and returns it as one "image/gif" data object (the frames are not copied again). */
  finish() {
    this.append(Uint8Array.of(0x3b));
    return new Blob(this.parts, { type: "image/gif" });
  }
}
