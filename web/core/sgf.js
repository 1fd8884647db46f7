// SGF game tree: reading text into Nodes, writing Nodes back to text, and the root of a new record.
// Syntax only: values stay raw text; only the root's game type and board size are checked.
// No DOM access, so the module also loads in Node.

const LIMIT = 20000;
const MAX_CHARS = 2097152;
// Variations may nest as deep as a record can have Nodes (every level holds at least one), so
// the node limit is also the nesting limit.
const LIMITS = Object.freeze({ nodes: LIMIT, chars: MAX_CHARS });

const MSG_TOO_LONG = "SGFは2MB以内にしてください。";
const MSG_TOO_DEEP = "変化の入れ子が深すぎます";
const MSG_NO_OPEN = "SGFの ( がありません";
const MSG_TOO_MANY = "局面数が多すぎます（上限20,000）";
const MSG_NO_VALUE = " に値がありません";
const MSG_DUPLICATE = "SGFのプロパティが重複しています：";
const MSG_NO_NODE = "SGFに局面がありません";
const MSG_NO_CLOSE = "SGFの ) がありません";
const MSG_TRAILING = "複数棋譜の一括読込みには対応していません。1局ずつ読み込んでください";
const MSG_GAME = "囲碁のSGF（GM[1]）を指定してください。";
const MSG_SIZE = "対応する碁盤は4～19路の正方形です。";
const MSG_ESCAPE = "SGFのエスケープが途中です";
const MSG_NO_BRACKET = "SGFの ] がありません";

const OPEN = 40; // (
const CLOSE = 41; // )
const SEMI = 59; // ;
const LBRACKET = 91; // [
const RBRACKET = 93; // ]
const BACKSLASH = 92;
const LF = 10;

// Properties whose values are lists of points or marks: a key repeated in one Node adds its values.
const LIST_KEYS = new Set(["AB", "AW", "AE", "TR", "SQ", "CR", "MA", "LB", "DD", "SL", "AR", "LN", "TB", "TW", "VW"]);
// Texts whose repeats are joined, with a blank line between them, so that nothing is lost.
const TEXT_KEYS = new Set(["C", "GC"]);

function sameValues(a, b) {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * Stores `values` under `key`, which the Node may already hold (as older writers repeat setup and
 * comment properties): lists are merged, texts collected in `texts` to be joined once the Node is
 * read, an identical repeat kept once. Answers false when the values conflict.
 */
function store(props, key, values, texts) {
  // The older numeric form of the player to move.
  if (key === "PL") values = values.map((v) => (v === "1" ? "B" : v === "2" ? "W" : v));
  const held = props[key];
  if (held === undefined) {
    props[key] = values;
    return true;
  }
  if (LIST_KEYS.has(key)) {
    for (let i = 0; i < values.length; i++) held.push(values[i]);
    return true;
  }
  if (sameValues(held, values)) return true;
  if (TEXT_KEYS.has(key)) {
    let parts = texts.get(key);
    if (parts === undefined) texts.set(key, (parts = held.slice()));
    for (let i = 0; i < values.length; i++) parts.push(values[i]);
    return true;
  }
  return false;
}

const isUpper = (c) => c >= 65 && c <= 90;
const isLower = (c) => c >= 97 && c <= 122;

/** Unicode White_Space. */
function isSpace(c) {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 0x85) return false;
  return (
    c === 0x85 || c === 0xa0 || c === 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 || c === 0x2029 || c === 0x202f || c === 0x205f || c === 0x3000
  );
}

// Shared texts: points of two letters, filled as they are met; values up to this length are
// compared with the one read before.
const POINT_TEXTS = new Array(26 * 26);
const SHARED_LENGTH = 8;
// Keys of one or two capitals, filled as they are met.
const KEY_TEXTS = new Array(26 * 27);

function failAt(message, index) {
  // `index` is 0-based; messages count characters from 1.
  return new Error(message + "（位置 " + (index + 1) + "）");
}

function node(props = {}) {
  return { props, children: [] };
}

function create(size = 19) {
  return node({ GM: ["1"], FF: ["4"], CA: ["UTF-8"], AP: ["VennorEditor:0.4.0"], SZ: [String(size)], KM: ["0"] });
}

function normalise(input) {
  let text = String(input);
  if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
  if (text.indexOf("\r") !== -1) text = text.replace(/\r\n?/g, "\n");
  return text;
}

// The reader of one text: `pos` is the index of the next character, `count` the Nodes read so far,
// `lastValue` the short value read last, `texts` the repeated texts of the Node being read (joined
// when the Node is done).
function reader(text, maxNodes) {
  return { text, len: text.length, pos: 0, count: 0, maxNodes, lastValue: "", texts: new Map() };
}

function skip(r) {
  const { text, len } = r;
  let pos = r.pos;
  while (pos < len && isSpace(text.charCodeAt(pos))) pos++;
  r.pos = pos;
}

// Values that records repeat are shared rather than cut out again: a point of two letters from a
// table, and any short value equal to the one read just before (a setup rectangle written again
// and again).
function shortValue(r, start, end) {
  const text = r.text;
  const n = end - start;
  if (n === 2) {
    const a = text.charCodeAt(start) - 97;
    const b = text.charCodeAt(start + 1) - 97;
    if (a >= 0 && a < 26 && b >= 0 && b < 26) return (POINT_TEXTS[a * 26 + b] ??= text.slice(start, end));
  }
  if (n === r.lastValue.length && text.startsWith(r.lastValue, start)) return r.lastValue;
  const value = text.slice(start, end);
  if (n <= SHARED_LENGTH) r.lastValue = value;
  return value;
}

/** Reads one value, standing on "["; leaves pos after the closing "]". */
function readValue(r) {
  const { text, len } = r;
  let pos = r.pos + 1;
  let start = pos;
  let out = "";
  for (;;) {
    if (pos >= len) throw failAt(MSG_NO_BRACKET, pos);
    const c = text.charCodeAt(pos);
    if (c === RBRACKET) {
      const short = out === "" && pos - start <= SHARED_LENGTH;
      const value = short ? shortValue(r, start, pos) : out + text.slice(start, pos);
      r.pos = pos + 1;
      return value;
    }
    if (c === BACKSLASH) {
      out += text.slice(start, pos);
      pos++;
      if (pos >= len) throw failAt(MSG_ESCAPE, pos);
      // A backslash before a line feed is a soft line break: both go.
      if (text.charCodeAt(pos) === LF) start = pos + 1;
      else start = pos;
      pos++;
      continue;
    }
    pos++;
  }
}

/** Reads a key, standing on its first capital; leaves pos after its last letter. */
function readKey(r) {
  const text = r.text;
  let pos = r.pos;
  let c = text.charCodeAt(pos);
  // Older versions of the format allowed lower-case letters in a key ("VieW" for VW); they
  // carry no meaning and are dropped.
  const c0 = c;
  let key = "";
  let run = pos;
  do {
    if (isLower(c)) {
      key += text.slice(run, pos);
      run = pos + 1;
    }
    pos++;
    c = text.charCodeAt(pos);
  } while (isUpper(c) || isLower(c));
  r.pos = pos;
  if (key === "" && pos - run <= 2) {
    const second = pos - run === 2 ? text.charCodeAt(run + 1) - 64 : 0;
    return (KEY_TEXTS[(c0 - 65) * 27 + second] ??= text.slice(run, pos));
  }
  return key + text.slice(run, pos);
}

/** Reads one property into `props`, standing on its key's first capital. */
function readProperty(r, props) {
  const key = readKey(r);
  skip(r);
  // A list key the Node already holds takes the values straight into its list.
  const held = props[key];
  let values = held !== undefined && LIST_KEYS.has(key) ? held : null;
  const before = values === null ? 0 : values.length;
  while (r.pos < r.len && r.text.charCodeAt(r.pos) === LBRACKET) {
    const value = readValue(r);
    if (values === null) values = [value];
    else values.push(value);
    skip(r);
  }
  if (values === null || values.length === before) throw failAt(key + MSG_NO_VALUE, r.pos);
  if (values !== held && !store(props, key, values, r.texts)) throw failAt(MSG_DUPLICATE + key, r.pos);
}

/** Reads the properties of a Node, standing after its ";". */
function readNode(r) {
  const props = {};
  skip(r);
  while (isUpper(r.text.charCodeAt(r.pos))) readProperty(r, props);
  if (r.texts.size > 0) {
    for (const [key, parts] of r.texts) props[key] = [parts.join("\n\n")];
    r.texts.clear();
  }
  return { props, children: [] };
}

/** Reads a sequence of Nodes, standing after "(" and its whitespace; returns [first, last] or null. */
function readSequence(r) {
  let first = null;
  let last = null;
  while (r.pos < r.len && r.text.charCodeAt(r.pos) === SEMI) {
    r.pos++;
    if (++r.count > r.maxNodes) throw failAt(MSG_TOO_MANY, r.pos);
    const current = readNode(r);
    if (last === null) first = current;
    else last.children.push(current);
    last = current;
  }
  return first === null ? null : [first, last];
}

/**
 * Reads the game tree and its variations, standing on its "("; returns its root Node. Game trees
 * are read with an explicit stack of the last Node of each open sequence, so deep variation
 * nesting needs no call stack.
 */
function readTree(r) {
  const { text, len } = r;
  const lasts = [];
  let root = null;
  let depth = 0;
  for (;;) {
    // Open a game tree at `depth`.
    if (depth > r.maxNodes) throw failAt(MSG_TOO_DEEP, r.pos);
    if (r.pos >= len || text.charCodeAt(r.pos) !== OPEN) throw failAt(MSG_NO_OPEN, r.pos + 1);
    r.pos++;
    skip(r);
    const seq = readSequence(r);
    if (seq === null) throw failAt(MSG_NO_NODE, r.pos);
    if (depth === 0) root = seq[0];
    else lasts[depth - 1].children.push(seq[0]);
    lasts[depth] = seq[1];
    // Close finished trees until a variation opens or the outermost tree is done.
    for (;;) {
      if (r.pos < len && text.charCodeAt(r.pos) === OPEN) {
        depth++;
        break;
      }
      if (r.pos >= len || text.charCodeAt(r.pos) !== CLOSE) throw failAt(MSG_NO_CLOSE, r.pos + 1);
      r.pos++;
      skip(r);
      if (depth === 0) return root;
      depth--;
    }
  }
}

/**
 * text → {root, size, count}. `limits` ({nodes, chars}) replaces the record limits, so tests can
 * reach them with small records; the messages stay those of the real limits.
 */
function parse(input, { limits = LIMITS } = {}) {
  const { nodes = LIMIT, chars = MAX_CHARS } = limits;
  const text = normalise(input);
  if (text.length > chars) throw new Error(MSG_TOO_LONG);
  const r = reader(text, nodes);
  skip(r);
  const root = readTree(r);
  if (r.pos < r.len) throw failAt(MSG_TRAILING, r.pos);

  const props = root.props;
  if (props.GM !== undefined && props.GM[0] !== "1") throw new Error(MSG_GAME);
  const sizeText = props.SZ === undefined || props.SZ[0] === "" ? "19" : props.SZ[0];
  if (!/^(?:[4-9]|1[0-9])$/.test(sizeText)) throw new Error(MSG_SIZE);
  return { root, size: Number(sizeText), count: r.count };
}

function validKey(key) {
  const n = key.length;
  if (n === 0) return false;
  for (let i = 0; i < n; i++) {
    const c = key.charCodeAt(i);
    if (c < 65 || c > 90) return false;
  }
  return true;
}

function escaped(value) {
  const text = typeof value === "string" ? value : String(value);
  if (text.indexOf("]") === -1 && text.indexOf("\\") === -1) return text;
  return text.replace(/[\\\]]/g, "\\$&");
}

function writeList(key, list) {
  if (!validKey(key) || !list || list.length === 0) return "";
  let piece = key;
  for (let i = 0; i < list.length; i++) piece += "[" + escaped(list[i]) + "]";
  return piece;
}

function writeProps(props) {
  let piece = "";
  if (props instanceof Map) {
    for (const [key, list] of props) piece += writeList(key, list);
  } else {
    for (const key in props) piece += writeList(key, props[key]);
  }
  return piece;
}

// The pieces are appended to one string: the engine keeps such a string as a rope and flattens it
// once, which is several times faster here than collecting an array and joining it.
function write(root) {
  let out = "";
  const work = [root];
  while (work.length > 0) {
    const item = work.pop();
    if (typeof item === "string") {
      out += item;
      continue;
    }
    out += "(";
    let current = item;
    for (;;) {
      out += ";" + writeProps(current.props);
      const children = current.children;
      if (children.length === 1) {
        current = children[0];
        continue;
      }
      work.push(")");
      for (let i = children.length - 1; i >= 0; i--) work.push(children[i]);
      break;
    }
  }
  return out + "\n";
}

export const GoSgf = Object.freeze({ parse, write, node, create, LIMIT, LIMITS });
