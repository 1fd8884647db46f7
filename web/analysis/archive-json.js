// The reader of an analysis archive's JSON text. It reads the text once, builds only what the
// archive check looks at — the record, the settings, the results with their first candidates and
// the first moves of each variation — and steps over the rest without building it, so that any text
// within the file limit is read in bounded time and memory. Values of the wrong kind are kept as
// they are (scalars) or empty (containers), so the check refuses them as before.
// No DOM access, so the module also loads in Node and in a Worker.

export const MSG_JSON = "解析ファイルをJSONとして読めません。";
export const MSG_EXTRA = "解析ファイルの付帯情報が大きすぎます。";

// Members kept as they are (settings, the record's path, the engine) may be this long as text.
const KEPT_TEXT = 1 << 20;
const MAX_DEPTH = 512;
const MAX_RESULTS = 2000;
// Candidates kept of one result before the record's board size is known (the largest board).
const MAX_CANDIDATES = 25 * 25 + 1;
const MAX_PV = 30;

const QUOTE = 34;
const BACKSLASH = 92;
const COMMA = 44;
const COLON = 58;
const OPEN_ARRAY = 91;
const CLOSE_ARRAY = 93;
const OPEN_OBJECT = 123;
const CLOSE_OBJECT = 125;

const isDigit = (c) => c >= 48 && c <= 57;
const ESCAPE = /\\(?:["\\/bfnrt]|u[0-9a-fA-F]{4})/y;

function fail() {
  throw new Error(MSG_JSON);
}

function space(r) {
  const text = r.text;
  let pos = r.pos;
  for (;;) {
    const c = text.charCodeAt(pos);
    if (c === 32 || c === 10 || c === 13 || c === 9) pos++;
    else break;
  }
  r.pos = pos;
}

function expect(r, code) {
  space(r);
  if (r.text.charCodeAt(r.pos) !== code) fail();
  r.pos++;
}

/**
 * The end of the string that starts at r.pos (after its closing quote); r.escaped tells whether it
 * holds escapes.
 */
function stringEnd(r) {
  const text = r.text;
  const len = text.length;
  r.escaped = false;
  let pos = r.pos + 1;
  for (;;) {
    if (pos >= len) fail();
    const c = text.charCodeAt(pos);
    if (c === QUOTE) return pos + 1;
    if (c === BACKSLASH) {
      ESCAPE.lastIndex = pos;
      if (!ESCAPE.test(text)) fail();
      r.escaped = true;
      pos = ESCAPE.lastIndex;
    } else if (c < 32) {
      fail();
    } else {
      pos++;
    }
  }
}

// Vertex texts (a letter and one or two digits) read once and then shared: an archive repeats the
// same few hundred of them in every variation.
const vertexTexts = new Array(26 * 100);

function readString(r) {
  const start = r.pos;
  const end = stringEnd(r);
  r.pos = end;
  if (r.escaped) return JSON.parse(r.text.slice(start, end));
  const n = end - start - 2;
  if (n === 2 || n === 3) {
    const text = r.text;
    const letter = text.charCodeAt(start + 1) - 65;
    const d1 = text.charCodeAt(start + 2) - 48;
    const d2 = n === 3 ? text.charCodeAt(start + 3) - 48 : 0;
    if (letter >= 0 && letter < 26 && d1 >= 1 && d1 <= 9 && d2 >= 0 && d2 <= 9) {
      const index = letter * 100 + (n === 3 ? d1 * 10 + d2 : d1);
      return (vertexTexts[index] ??= text.slice(start + 1, end - 1));
    }
  }
  return r.text.slice(start + 1, end - 1);
}

/** A string, number, true, false or null at r.pos. */
function readScalar(r) {
  const text = r.text;
  const c = text.charCodeAt(r.pos);
  if (c === QUOTE) return readString(r);
  const word = c === 116 ? "true" : c === 102 ? "false" : c === 110 ? "null" : null;
  if (word !== null) {
    if (!text.startsWith(word, r.pos)) fail();
    r.pos += word.length;
    return word === "true" ? true : word === "false" ? false : null;
  }
  const start = r.pos;
  const end = numberEnd(text, start);
  r.pos = end;
  return Number(text.slice(start, end));
}

function digitsEnd(text, pos) {
  while (isDigit(text.charCodeAt(pos))) pos++;
  return pos;
}

/** The end of the JSON number at `pos`: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? */
function numberEnd(text, pos) {
  if (text.charCodeAt(pos) === 45) pos++;
  const first = text.charCodeAt(pos);
  if (first === 48) pos++;
  else if (isDigit(first)) pos = digitsEnd(text, pos + 1);
  else fail();
  if (text.charCodeAt(pos) === 46) {
    if (!isDigit(text.charCodeAt(pos + 1))) fail();
    pos = digitsEnd(text, pos + 1);
  }
  const e = text.charCodeAt(pos);
  if (e === 101 || e === 69) {
    pos++;
    const sign = text.charCodeAt(pos);
    if (sign === 43 || sign === 45) pos++;
    if (!isDigit(text.charCodeAt(pos))) fail();
    pos = digitsEnd(text, pos + 1);
  }
  return pos;
}

/** Steps over one value of any kind, checking its form, without building it. */
function skipValue(r) {
  const text = r.text;
  const stack = [];
  for (;;) {
    space(r);
    const c = text.charCodeAt(r.pos);
    if (c === OPEN_OBJECT || c === OPEN_ARRAY) {
      r.pos++;
      space(r);
      const close = c === OPEN_OBJECT ? CLOSE_OBJECT : CLOSE_ARRAY;
      if (text.charCodeAt(r.pos) === close) {
        r.pos++;
      } else {
        if (stack.length >= MAX_DEPTH) fail();
        stack.push(close);
        if (close === CLOSE_OBJECT) skipKey(r);
        continue;
      }
    } else if (c === QUOTE) {
      r.pos = stringEnd(r);
    } else {
      readScalar(r);
    }
    // After a value: separators and the ends of the containers it closes.
    for (;;) {
      if (stack.length === 0) return;
      space(r);
      const d = text.charCodeAt(r.pos++);
      const close = stack[stack.length - 1];
      if (d === close) {
        stack.pop();
        continue;
      }
      if (d !== COMMA) fail();
      if (close === CLOSE_OBJECT) skipKey(r);
      break;
    }
  }
}

function skipKey(r) {
  space(r);
  if (r.text.charCodeAt(r.pos) !== QUOTE) fail();
  r.pos = stringEnd(r);
  expect(r, COLON);
}

/** A value kept as it is (a setting, the record's path): built by JSON.parse, within a length. */
function readKept(r) {
  space(r);
  const start = r.pos;
  skipValue(r);
  if (r.pos - start > KEPT_TEXT) throw new Error(MSG_EXTRA);
  return JSON.parse(r.text.slice(start, r.pos));
}

/** A scalar where one is expected; a container there is stepped over. */
function readValue(r) {
  space(r);
  const c = r.text.charCodeAt(r.pos);
  if (c === OPEN_OBJECT || c === OPEN_ARRAY) {
    skipValue(r);
    return c === OPEN_OBJECT ? {} : [];
  }
  return readScalar(r);
}

/**
 * Reads an object member by member: `member(key)` reads the value of a key it knows and returns
 * true, else the value is stepped over. Null when the value is no object (then stepped over or
 * read as a scalar into `r.other`).
 */
function readObject(r, member) {
  space(r);
  if (r.text.charCodeAt(r.pos) !== OPEN_OBJECT) {
    r.other = readValue(r);
    return false;
  }
  r.pos++;
  space(r);
  if (r.text.charCodeAt(r.pos) === CLOSE_OBJECT) {
    r.pos++;
    return true;
  }
  for (;;) {
    space(r);
    if (r.text.charCodeAt(r.pos) !== QUOTE) fail();
    const key = readString(r);
    expect(r, COLON);
    if (!member(key)) skipValue(r);
    space(r);
    const c = r.text.charCodeAt(r.pos++);
    if (c === CLOSE_OBJECT) return true;
    if (c !== COMMA) fail();
  }
}

/**
 * Reads an array element by element while `element(i)` builds them; once it answers false the rest
 * are stepped over. False when the value is no array (read as by readObject).
 */
function readArray(r, element) {
  space(r);
  if (r.text.charCodeAt(r.pos) !== OPEN_ARRAY) {
    r.other = readValue(r);
    return false;
  }
  r.pos++;
  space(r);
  if (r.text.charCodeAt(r.pos) === CLOSE_ARRAY) {
    r.pos++;
    return true;
  }
  let building = true;
  for (let i = 0; ; i++) {
    if (building) building = element(i);
    if (!building) skipValue(r);
    space(r);
    const c = r.text.charCodeAt(r.pos++);
    if (c === CLOSE_ARRAY) return true;
    if (c !== COMMA) fail();
  }
}

/** An object of the members named in `keys` (read as scalars), or the value that is not one. */
function scalarRecord(r, keys) {
  const out = {};
  return readObject(r, (key) => {
    if (!keys.includes(key)) return false;
    out[key] = readValue(r);
    return true;
  }) ? out : r.other;
}

const ROOT_KEYS = ["winrate", "scoreLead", "visits", "currentPlayer"];

/** A variation's move: a vertex text read in place (and shared), or any other value. */
function readMove(r) {
  space(r);
  const text = r.text;
  const pos = r.pos;
  if (text.charCodeAt(pos) === QUOTE) {
    const letter = text.charCodeAt(pos + 1) - 65;
    const d1 = text.charCodeAt(pos + 2) - 48;
    if (letter >= 0 && letter < 26 && d1 >= 1 && d1 <= 9) {
      const next = text.charCodeAt(pos + 3);
      if (next === QUOTE) {
        r.pos = pos + 4;
        return (vertexTexts[letter * 100 + d1] ??= text.slice(pos + 1, pos + 3));
      }
      if (isDigit(next) && text.charCodeAt(pos + 4) === QUOTE) {
        r.pos = pos + 5;
        return (vertexTexts[letter * 100 + d1 * 10 + next - 48] ??= text.slice(pos + 1, pos + 4));
      }
    }
  }
  return readValue(r);
}

/** A variation: its first 30 moves; the rest are stepped over. */
function readPv(r) {
  space(r);
  const text = r.text;
  if (text.charCodeAt(r.pos) !== OPEN_ARRAY) return readValue(r);
  r.pos++;
  const pv = [];
  space(r);
  if (text.charCodeAt(r.pos) === CLOSE_ARRAY) {
    r.pos++;
    return pv;
  }
  for (;;) {
    if (pv.length < MAX_PV) pv.push(readMove(r));
    else skipValue(r);
    space(r);
    const c = text.charCodeAt(r.pos++);
    if (c === CLOSE_ARRAY) return pv;
    if (c !== COMMA) fail();
  }
}

// A candidate's members, matched in place with their quotes (the hot path of a large archive).
const CANDIDATE_KEYS = ['"move"', '"winrate"', '"scoreLead"', '"visits"', '"order"', '"pv"'];

/** The number of the candidate member whose key starts at r.pos (stepped over), or -1. */
function candidateKey(r) {
  const text = r.text;
  for (let k = 0; k < CANDIDATE_KEYS.length; k++) {
    const key = CANDIDATE_KEYS[k];
    if (text.startsWith(key, r.pos)) {
      r.pos += key.length;
      return k;
    }
  }
  // Another key, or one of them written with escapes.
  return CANDIDATE_KEYS.indexOf(JSON.stringify(readString(r)));
}

function readCandidate(r) {
  space(r);
  const text = r.text;
  if (text.charCodeAt(r.pos) !== OPEN_OBJECT) return readValue(r);
  r.pos++;
  const out = {};
  space(r);
  if (text.charCodeAt(r.pos) === CLOSE_OBJECT) {
    r.pos++;
    return out;
  }
  for (;;) {
    space(r);
    if (text.charCodeAt(r.pos) !== QUOTE) fail();
    const key = candidateKey(r);
    expect(r, COLON);
    switch (key) {
      case 0: out.move = readMove(r); break;
      case 1: out.winrate = readValue(r); break;
      case 2: out.scoreLead = readValue(r); break;
      case 3: out.visits = readValue(r); break;
      case 4: out.order = readValue(r); break;
      case 5: out.pv = readPv(r); break;
      default: skipValue(r);
    }
    space(r);
    const c = text.charCodeAt(r.pos++);
    if (c === CLOSE_OBJECT) return out;
    if (c !== COMMA) fail();
  }
}

function readResult(r) {
  const out = {};
  return readObject(r, (key) => {
    if (key === "rootInfo") {
      out.rootInfo = scalarRecord(r, ROOT_KEYS);
    } else if (key === "moveInfos") {
      const list = [];
      const cap = r.size > 0 ? Math.min(MAX_CANDIDATES, r.size * r.size + 1) : MAX_CANDIDATES;
      out.moveInfos = readArray(r, (i) => {
        if (i >= cap) return false;
        list.push(readCandidate(r));
        return true;
      }) ? list : r.other;
    } else if (key === "isDuringSearch") {
      out.isDuringSearch = readValue(r);
    } else {
      return false;
    }
    return true;
  }) ? out : r.other;
}

function readItem(r) {
  const out = {};
  return readObject(r, (key) => {
    if (key === "result") out.result = readResult(r);
    else if (key === "index" || key === "time" || key === "seconds") out[key] = readValue(r);
    else return false;
    return true;
  }) ? out : r.other;
}

function readResults(r) {
  const list = [];
  let tooMany = false;
  const read = readArray(r, (i) => {
    if (i >= MAX_RESULTS) {
      tooMany = true;
      return false;
    }
    list.push(readItem(r));
    return true;
  });
  // More results than an archive may hold: no list, which the check refuses in its turn.
  if (tooMany) return {};
  return read ? list : r.other;
}

function readSnapshot(r) {
  const out = {};
  return readObject(r, (key) => {
    if (key === "sgf") {
      out.sgf = readValue(r);
    } else if (key === "size") {
      out.size = readValue(r);
      if (Number.isInteger(out.size) && out.size >= 2 && out.size <= 25) r.size = out.size;
    } else if (key === "komi" || key === "index") {
      out[key] = readValue(r);
    } else if (key === "path" || key === "geometry") {
      out[key] = readKept(r);
    } else {
      return false;
    }
    return true;
  }) ? out : r.other;
}

const KEPT_MEMBERS = ["region", "engine", "analysisRun", "timing"];
const SCALAR_MEMBERS = ["format", "version", "perspective", "rules", "created", "saved"];

/**
 * The archive in `text` with only what its check reads: an object of the same shape, its results
 * cut to the first 2000 (more: no list), each result's candidates to the board's size² + 1 and each
 * variation to 30 moves. Throws MSG_JSON for a text that is not JSON.
 */
export function readArchiveJson(text) {
  const r = { text: String(text), pos: 0, size: 0, other: null, escaped: false };
  const out = {};
  const isObject = readObject(r, (key) => {
    if (key === "snapshot") out.snapshot = readSnapshot(r);
    else if (key === "results") out.results = readResults(r);
    else if (KEPT_MEMBERS.includes(key)) out[key] = readKept(r);
    else if (SCALAR_MEMBERS.includes(key)) out[key] = readValue(r);
    else return false;
    return true;
  });
  space(r);
  if (r.pos !== r.text.length) fail();
  return isObject ? out : r.other;
}
