// Turns the bytes of a record file into text. Every decoder runs in strict mode: a malformed byte
// sequence is an error, never a replacement character. Only the pattern probe reads bytes loosely.

const UGF_NAME = /\.ug[fi]$/i;
const KOREAN_NAME = /\.(gib|ngf)$/i;
// Labels as files write them, with their parts run together or joined by "_", e.g.
// "ISO8859_1", "UTF8", "EUC_KR", "ShiftJIS": looked up with every "-", "_" and space removed.
const LABELS = [
  "utf-8", "utf-16le", "utf-16be", "shift_jis", "euc-jp", "iso-2022-jp", "euc-kr", "gb18030", "gbk",
  "gb2312", "big5", "big5-hkscs", "koi8-r", "koi8-u", "ks_c_5601-1987", "windows-31j", "x-sjis", "cp949",
  ...Array.from({ length: 16 }, (_, i) => `iso-8859-${i + 1}`),
  ...Array.from({ length: 9 }, (_, i) => `windows-${1250 + i}`),
];
const squashed = (label) => label.toLowerCase().replace(/[-_ ]/g, "");
let labelTable = null;

/** The label itself when the decoders know it, else the known label it spells in another way. */
export function charsetLabel(label) {
  const text = String(label).trim();
  try {
    new TextDecoder(text);
    return text;
  } catch {
    if (labelTable === null) {
      labelTable = new Map();
      for (const known of LABELS) {
        try {
          new TextDecoder(known);
          labelTable.set(squashed(known), known);
        } catch {
          // not offered by this engine
        }
      }
    }
    return labelTable.get(squashed(text)) ?? text;
  }
}

const isWordCode = (c) =>
  (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95;

/**
 * The value of the first charset property: "CA[" after a word boundary, one or more characters other
 * than "]", then "]". One pass: the next "]" is looked up only once it lies behind the opening.
 */
export function declaredCharset(probe) {
  const n = probe.length;
  let close = -1;
  for (let at = 0; at + 3 < n; at++) {
    if (probe.charCodeAt(at) !== 67 || probe.charCodeAt(at + 1) !== 65 || probe.charCodeAt(at + 2) !== 91) continue;
    if (at > 0 && isWordCode(probe.charCodeAt(at - 1))) continue;
    const start = at + 3;
    if (close < start) {
      close = probe.indexOf("]", start);
      if (close === -1) return null;
    }
    if (close > start) return probe.slice(start, close);
  }
  return null;
}

/**
 * `declaredCharset` of the probe text of `bytes`, read from the bytes themselves: the probe has one
 * character per byte, and the characters the pattern looks at are ASCII, which the probe keeps as
 * they are (every other byte becomes a character outside ASCII). Only the value is decoded.
 */
export function declaredCharsetOf(bytes) {
  const n = bytes.length;
  let close = -1;
  for (let at = bytes.indexOf(67); at !== -1 && at + 3 < n; at = bytes.indexOf(67, at + 1)) {
    if (bytes[at + 1] !== 65 || bytes[at + 2] !== 91) continue;
    if (at > 0 && isWordCode(bytes[at - 1])) continue;
    const start = at + 3;
    if (close < start) {
      close = bytes.indexOf(93, start);
      if (close === -1) return null;
    }
    if (close > start) return probeText(bytes.subarray(start, close));
  }
  return null;
}

function toBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (Array.isArray(data)) return Uint8Array.from(data);
  throw new TypeError("棋譜のデータを読み取れません");
}

function strictDecoder(label) {
  try {
    return new TextDecoder(charsetLabel(label), { fatal: true });
  } catch {
    const shown = String(label).length > 40 ? String(label).slice(0, 40) + "…" : String(label);
    throw new Error("未対応の文字コードです：" + shown);
  }
}

/** Decodes all of `bytes` with the encoding named by `label`, refusing malformed input. */
export function decodeStrict(bytes, label) {
  const decoder = strictDecoder(label);
  try {
    return decoder.decode(bytes);
  } catch {
    throw new Error("文字コード " + decoder.encoding + " として読めないバイト列があります");
  }
}

/** One character per byte, for pattern tests only. */
export function probeText(bytes) {
  return new TextDecoder("windows-1252").decode(bytes);
}

/** The encoding used when a file neither declares one nor is valid UTF-8. */
export function fallbackEncoding(probe, name = "") {
  if (probe.includes("GIBOKIND=China") || /^GI/m.test(probe)) return "gb18030";
  if (UGF_NAME.test(name) || /Lang=SJIS/i.test(probe)) return "shift_jis";
  if (KOREAN_NAME.test(name)) return "euc-kr";
  return "shift_jis";
}

export const MSG_UTF16_MARK = "UTF-16の棋譜はバイト順マーク（BOM）付きで保存してください";
// How much of a file the UTF-16 test looks at.
const UTF16_PROBE = 1 << 20;

/**
 * "utf-16le" or "utf-16be" when bytes without a byte-order mark are plainly UTF-16: a record's
 * structure is ASCII, so most code units are an ASCII byte beside a zero byte, on the same side
 * throughout. Throws when the bytes look like UTF-16 but the byte order cannot be told; null when
 * they do not look like UTF-16 (no legacy encoding of a record holds such pairs).
 */
export function bareUtf16(bytes) {
  const n = Math.min(bytes.length, UTF16_PROBE) & ~1;
  const ascii = (c) => c !== 0 && c < 0x80;
  let little = 0;
  let big = 0;
  for (let i = 0; i < n; i += 2) {
    if (bytes[i + 1] === 0 && ascii(bytes[i])) little++;
    else if (bytes[i] === 0 && ascii(bytes[i + 1])) big++;
  }
  const units = n >> 1;
  if (units === 0 || Math.max(little, big) * 4 < units) return null;
  if (bytes.length % 2 === 0) {
    if (big * 2 < little) return "utf-16le";
    if (little * 2 < big) return "utf-16be";
  }
  throw new Error(MSG_UTF16_MARK);
}

/** bytes → text. `encoding` is "auto" or an encoding label; only the extension of `name` matters. */
export function decode(data, name = "", encoding = "auto") {
  const bytes = toBytes(data);
  const choice = encoding == null ? "auto" : String(encoding);
  const fileName = name == null ? "" : String(name);
  if (choice.trim().toLowerCase() !== "auto") return decodeStrict(bytes, choice);
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return decodeStrict(bytes, "utf-16le");
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return decodeStrict(bytes, "utf-16be");
  const bare = bareUtf16(bytes);
  if (bare !== null) return decodeStrict(bytes, bare);
  const declared = declaredCharsetOf(bytes);
  if (declared !== null) return decodeStrict(bytes, declared);
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return decodeStrict(bytes, fallbackEncoding(probeText(bytes), fileName));
  }
}
