// Encodes test text into legacy multi-byte encodings. Node decodes these encodings but cannot
// encode them, so the reverse table is built by decoding every two-byte sequence once.
const tables = new Map();

function table(label) {
  let map = tables.get(label);
  if (map) return map;
  map = new Map();
  const decoder = new TextDecoder(label, { fatal: true });
  const pair = new Uint8Array(2);
  for (let lead = 0x81; lead <= 0xfe; lead++) {
    for (let trail = 0x40; trail <= 0xfe; trail++) {
      pair[0] = lead;
      pair[1] = trail;
      let text;
      try { text = decoder.decode(pair); } catch { continue; }
      if (text.length === 1 && !map.has(text)) map.set(text, [lead, trail]);
    }
  }
  tables.set(label, map);
  return map;
}

/** Bytes of `text` in `label`; ASCII passes through, other characters must be two-byte ones. */
export function encodeLegacy(label, text) {
  const out = [];
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code < 0x80) { out.push(code); continue; }
    const bytes = table(label).get(ch);
    if (!bytes) throw new Error(`no ${label} bytes for ${ch}`);
    out.push(...bytes);
  }
  return Uint8Array.from(out);
}

export const utf8 = (text) => new TextEncoder().encode(text);

export function utf16(text, bigEndian) {
  const out = [bigEndian ? 0xfe : 0xff, bigEndian ? 0xff : 0xfe];
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    out.push(...(bigEndian ? [c >> 8, c & 0xff] : [c & 0xff, c >> 8]));
  }
  return Uint8Array.from(out);
}
