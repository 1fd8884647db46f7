// Turns the bytes of a record file into text. Every decoder runs in strict mode: a malformed byte
// sequence is an error, never a replacement character. Only the pattern probe reads bytes loosely.

const UGF_NAME = /\.ug[fi]$/i;
const KOREAN_NAME = /\.(gib|ngf)$/i;
const CHARSET = /\bCA\[([^\]]+)\]/;

function toBytes(data) {
  if (data instanceof Uint8Array) return data;
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (Array.isArray(data)) return Uint8Array.from(data);
  throw new TypeError("棋譜のデータを読み取れません");
}

function strictDecoder(label) {
  try {
    return new TextDecoder(String(label).trim(), { fatal: true });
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

/** bytes → text. `encoding` is "auto" or an encoding label; only the extension of `name` matters. */
export function decode(data, name = "", encoding = "auto") {
  const bytes = toBytes(data);
  const choice = encoding == null ? "auto" : String(encoding);
  const fileName = name == null ? "" : String(name);
  if (choice.trim().toLowerCase() !== "auto") return decodeStrict(bytes, choice);
  if (bytes[0] === 0xff && bytes[1] === 0xfe) return decodeStrict(bytes, "utf-16le");
  if (bytes[0] === 0xfe && bytes[1] === 0xff) return decodeStrict(bytes, "utf-16be");
  const probe = probeText(bytes);
  const declared = CHARSET.exec(probe);
  if (declared) return decodeStrict(bytes, declared[1]);
  try {
    return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
  } catch {
    return decodeStrict(bytes, fallbackEncoding(probe, fileName));
  }
}
