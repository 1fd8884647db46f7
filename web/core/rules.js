// Rules of Go on one Position: placing stones, groups and liberties, captures, refused moves
// (occupied point, suicide, immediate repetition), SGF point values, and applying one SGF node.
// Pure and stateless: every operation returns a new Position and never changes its input.
// No DOM access, so the module also loads in Node.

const EMPTY = 0;
const BLACK = 1;
const WHITE = 2;

const MSG_SIZE = "碁盤は4～19路で指定してください。";
const MSG_TURN = "手番が正しくありません。";
const MSG_OFF_BOARD = "盤外には打てません。";
const MSG_OCCUPIED = "石のある場所には打てません。";
const MSG_SUICIDE = "自殺手になるため打てません。";
const MSG_KO = "コウの取り返しです。他の手を挟んでください。";
const MSG_FORCE = "着手の指定が正しくありません。";
const MSG_COORD = "SGFの座標が正しくありません：";
const MSG_COORD_OFF = "SGFに盤外の座標があります：";
const MSG_RANGE_REVERSED = "SGFの範囲指定が逆順です。";
const MSG_RANGE = "SGFの範囲指定が正しくありません。";
const MSG_CAPTURED = "取られた石の数が不正です。";
const MSG_BOTH_MOVES = "同じ局面に黒と白の着手があります。";
const MSG_SETUP_AND_MOVE = "配置石と着手が同じSGFノードにあります。";
const MSG_SETUP_TWICE = "同じ交点に重複した配置指定があります。";
const MSG_MOVE_VALUES = "1手に複数の着手座標があります。";
const MSG_PL = "SGFの手番指定が正しくありません。";

const MAX_POINTS = 19 * 19;

// Neighbour tables per board size: four entries per point (left, right, up, down), -1 off the board.
const neighbourTables = [];
function neighbourTable(size) {
  let table = neighbourTables[size];
  if (table) return table;
  const n = size * size;
  table = new Int16Array(n * 4);
  for (let p = 0; p < n; p++) {
    const x = p % size;
    const y = (p - x) / size;
    table[p * 4] = x > 0 ? p - 1 : -1;
    table[p * 4 + 1] = x < size - 1 ? p + 1 : -1;
    table[p * 4 + 2] = y > 0 ? p - size : -1;
    table[p * 4 + 3] = y < size - 1 ? p + size : -1;
  }
  neighbourTables[size] = table;
  return table;
}

// Scratch buffers for the flood fills of play/forcePlay. Each search takes a fresh stamp, so the
// marks never need clearing; the single UI thread never runs two searches at once.
const stackBuf = new Int16Array(MAX_POINTS);
const chainBuf = new Int16Array(MAX_POINTS);
const marks = new Uint32Array(MAX_POINTS);
let stamp = 0;
const sigCodes = new Uint16Array(MAX_POINTS);

function nextStamp() {
  stamp++;
  if (stamp === 0xffffffff) {
    marks.fill(0);
    stamp = 1;
  }
  return stamp;
}

/**
 * Looks for a liberty of the chain at `start`: returns -1 as soon as one is found, else the chain's
 * stone count, with its stones in chainBuf[0..count).
 */
function deadChain(board, start, table) {
  const color = board[start];
  const s = nextStamp();
  let top = 0;
  let count = 0;
  stackBuf[top++] = start;
  marks[start] = s;
  while (top > 0) {
    const p = stackBuf[--top];
    chainBuf[count++] = p;
    const base = p * 4;
    for (let k = 0; k < 4; k++) {
      const q = table[base + k];
      if (q < 0) continue;
      const c = board[q];
      if (c === EMPTY) return -1;
      if (c === color && marks[q] !== s) {
        marks[q] = s;
        stackBuf[top++] = q;
      }
    }
  }
  return count;
}

/** Removes every opponent chain next to `point` that has no liberty; returns the number of stones removed. */
function removeCaptured(board, point, color, table) {
  const opponent = color === BLACK ? WHITE : BLACK;
  let removed = 0;
  const base = point * 4;
  for (let k = 0; k < 4; k++) {
    const q = table[base + k];
    // A chain touched from two sides is already empty on the second visit.
    if (q < 0 || board[q] !== opponent) continue;
    const count = deadChain(board, q, table);
    if (count < 0) continue;
    for (let i = 0; i < count; i++) board[chainBuf[i]] = EMPTY;
    removed += count;
  }
  return removed;
}

/** Board signature: one decimal digit per point, in point order. */
function signature(board) {
  const n = board.length;
  for (let i = 0; i < n; i++) sigCodes[i] = 48 + board[i];
  return String.fromCharCode.apply(null, n === MAX_POINTS ? sigCodes : sigCodes.subarray(0, n));
}

function sameAsSignature(board, sig) {
  const n = board.length;
  if (sig.length !== n) return false;
  for (let i = 0; i < n; i++) if (sig.charCodeAt(i) - 48 !== board[i]) return false;
  return true;
}

function other(color) {
  return color === BLACK ? WHITE : BLACK;
}

function position(size = 19) {
  if (!Number.isInteger(size) || size < 4 || size > 19) throw new Error(MSG_SIZE);
  return { size, board: new Uint8Array(size * size), turn: BLACK, captures: [0, 0, 0], ko: null, move: 0, last: null };
}

function copy(pos) {
  return {
    size: pos.size,
    board: new Uint8Array(pos.board),
    turn: pos.turn,
    captures: [pos.captures[0], pos.captures[1], pos.captures[2]],
    ko: pos.ko,
    move: pos.move,
    last: pos.last ? { point: pos.last.point, color: pos.last.color } : null,
  };
}

function neighbors(point, size) {
  const table = neighbourTable(size);
  const out = [];
  for (let k = 0; k < 4; k++) {
    const q = table[point * 4 + k];
    if (q >= 0) out.push(q);
  }
  return out;
}

function group(board, start, size) {
  const stones = new Set();
  const liberties = new Set();
  const color = board[start];
  if (color !== BLACK && color !== WHITE) return { stones, liberties };
  const pending = [start];
  while (pending.length > 0) {
    const p = pending.pop();
    if (stones.has(p)) continue;
    stones.add(p);
    for (const q of neighbors(p, size)) {
      const c = board[q];
      if (c === EMPTY) liberties.add(q);
      else if (c === color && !stones.has(q)) pending.push(q);
    }
  }
  return { stones, liberties };
}

function passed(pos, color) {
  return {
    size: pos.size,
    board: new Uint8Array(pos.board),
    turn: other(color),
    captures: [pos.captures[0], pos.captures[1], pos.captures[2]],
    ko: null,
    move: pos.move + 1,
    last: { point: null, color },
  };
}

function onBoard(point, size) {
  return Number.isInteger(point) && point >= 0 && point < size * size;
}

function play(pos, point, color = pos.turn) {
  if (color !== BLACK && color !== WHITE) throw new Error(MSG_TURN);
  if (point === null) return passed(pos, color);
  const size = pos.size;
  if (!onBoard(point, size)) throw new Error(MSG_OFF_BOARD);
  const before = pos.board;
  if (before[point] !== EMPTY) throw new Error(MSG_OCCUPIED);
  const table = neighbourTable(size);
  const board = new Uint8Array(before);
  board[point] = color;
  const removed = removeCaptured(board, point, color, table);
  if (deadChain(board, point, table) >= 0) throw new Error(MSG_SUICIDE);
  if (pos.ko !== null && sameAsSignature(board, pos.ko)) throw new Error(MSG_KO);
  const captures = [pos.captures[0], pos.captures[1], pos.captures[2]];
  captures[color] += removed;
  return { size, board, turn: other(color), captures, ko: koAfter(before, removed), move: pos.move + 1, last: { point, color } };
}

/**
 * The board an immediate reply may not recreate. Only a move that took exactly one stone can be
 * answered by a move that brings back the board before it (the reply must put that one stone back
 * and take the stone just played), so every other move leaves nothing to remember.
 */
function koAfter(before, removed) {
  return removed === 1 ? signature(before) : null;
}

function forcePlay(pos, point, color = pos.turn) {
  if (point === null) return play(pos, null, color);
  const size = pos.size;
  if (!onBoard(point, size) || (color !== BLACK && color !== WHITE)) throw new Error(MSG_FORCE);
  const table = neighbourTable(size);
  const before = pos.board;
  const board = new Uint8Array(before);
  board[point] = color;
  const removed = removeCaptured(board, point, color, table);
  const captures = [pos.captures[0], pos.captures[1], pos.captures[2]];
  captures[color] += removed;
  return { size, board, turn: other(color), captures, ko: koAfter(before, removed), move: pos.move + 1, last: { point, color } };
}

function letter(code) {
  return code >= 97 && code <= 115; // "a".."s"
}

function coordinate(value, size, allowPass = false) {
  if (allowPass && (value === "" || value === "tt")) return null;
  const text = String(value);
  if (typeof value !== "string" || text.length !== 2 || !letter(text.charCodeAt(0)) || !letter(text.charCodeAt(1))) {
    throw new Error(MSG_COORD + text.slice(0, 20));
  }
  const x = text.charCodeAt(0) - 97;
  const y = text.charCodeAt(1) - 97;
  if (x >= size || y >= size) throw new Error(MSG_COORD_OFF + text);
  return y * size + x;
}

function encode(point, size) {
  if (point === null || point === undefined) return "";
  const x = point % size;
  const y = (point - x) / size;
  return String.fromCharCode(97 + x, 97 + y);
}

/**
 * Calls `visit(point)` for every point of a list of SGF point values, compressed rectangles written
 * out row by row; stops early (answering false) when `visit` answers false. Nothing is collected.
 */
function eachPoint(values, size, visit) {
  if (values === null || values === undefined) return true;
  for (const value of values) {
    const text = String(value);
    const colon = text.indexOf(":");
    if (colon === -1) {
      if (visit(coordinate(value, size)) === false) return false;
      continue;
    }
    if (text.indexOf(":", colon + 1) !== -1) throw new Error(MSG_RANGE);
    const a = coordinate(text.slice(0, colon), size);
    const b = coordinate(text.slice(colon + 1), size);
    const x1 = a % size, y1 = (a - x1) / size;
    const x2 = b % size, y2 = (b - x2) / size;
    if (x1 > x2 || y1 > y2) throw new Error(MSG_RANGE_REVERSED);
    for (let y = y1; y <= y2; y++) {
      for (let x = x1; x <= x2; x++) if (visit(y * size + x) === false) return false;
    }
  }
  return true;
}

function expanded(values, size) {
  const out = [];
  eachPoint(values, size, (p) => {
    out.push(p);
  });
  return out;
}

// Property maps are plain objects; a Map is accepted as well. An empty list counts as absent,
// as the writer leaves such keys out of the record.
function prop(props, key) {
  const list = props instanceof Map ? props.get(key) : props[key];
  return list !== undefined && list !== null && list.length > 0 ? list : null;
}

function capturedCount(list) {
  if (list.length !== 1) throw new Error(MSG_CAPTURED);
  const text = list[0];
  if (typeof text !== "string" || !/^[0-9]+$/.test(text)) throw new Error(MSG_CAPTURED);
  const n = Number(text);
  if (n > 9999) throw new Error(MSG_CAPTURED);
  return n;
}

function apply(pos, props, isRoot = false) {
  // The copy is made only when something is written before the move; a plain move node gets its
  // new Position from play alone.
  let next = null;
  const size = pos.size;
  if (isRoot) {
    const capB = prop(props, "XVNCAPB");
    const capW = prop(props, "XVNCAPW");
    if (capB) (next ??= copy(pos)).captures[2] = capturedCount(capB);
    if (capW) (next ??= copy(pos)).captures[1] = capturedCount(capW);
  }
  const ae = prop(props, "AE");
  const ab = prop(props, "AB");
  const aw = prop(props, "AW");
  const b = prop(props, "B");
  const w = prop(props, "W");
  const setup = ae || ab || aw;
  if (b && w) throw new Error(MSG_BOTH_MOVES);
  if (setup && (b || w)) throw new Error(MSG_SETUP_AND_MOVE);
  if (setup) {
    next ??= copy(pos);
    const named = new Uint8Array(size * size);
    // Points are checked as they are written out, so a repeated rectangle fails at its first point
    // and memory stays the size of the board.
    const lists = [ae, ab, aw];
    const board = next.board;
    for (let c = 0; c < 3; c++) {
      eachPoint(lists[c], size, (p) => {
        if (named[p]) throw new Error(MSG_SETUP_TWICE);
        named[p] = 1;
        board[p] = c;
      });
    }
    next.ko = null;
    next.last = null;
  }
  if (isRoot) {
    const ha = prop(props, "HA");
    if (ha && Number(ha[0]) >= 2) (next ??= copy(pos)).turn = WHITE;
  }
  const move = b || w;
  if (move) {
    if (move.length !== 1) throw new Error(MSG_MOVE_VALUES);
    next = play(next ?? pos, coordinate(move[0], size, true), b ? BLACK : WHITE);
  }
  next ??= copy(pos);
  const pl = prop(props, "PL");
  if (pl) {
    if (pl[0] === "B") next.turn = BLACK;
    else if (pl[0] === "W") next.turn = WHITE;
    else throw new Error(MSG_PL);
  }
  return next;
}

export const GoRules = Object.freeze({
  EMPTY,
  BLACK,
  WHITE,
  other,
  position,
  copy,
  neighbors,
  group,
  play,
  forcePlay,
  coordinate,
  encode,
  expanded,
  apply,
});
