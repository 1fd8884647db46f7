// The analysis archive: reading one from its JSON text and checking it against its own record.
// Every result must fit the position it belongs to: its candidates on empty points and each
// variation playable there without a stone landing on another. No DOM access, so the module also
// loads in Node and in a Worker.
import { GoRules } from "../core/rules.js";
import { validateRegion } from "./keys.js";
import { lineFacts } from "./plan.js";
import { normalizedResult } from "./results.js";
import { point } from "./vertex.js";
import { readArchiveJson } from "./archive-json.js";

export { MSG_JSON, MSG_EXTRA } from "./archive-json.js";
export const MSG_NOT_ARCHIVE = "このツールの解析保存ファイルではありません。";
export const MSG_ARCHIVE_RECORD = "保存された棋譜が不正です。";
export const MSG_ARCHIVE_COUNT = "解析件数が不正です。";
export const MSG_ARCHIVE_INDEX = "解析の局面番号が不正です。";
export const MSG_OCCUPIED = "候補手が石のある点です。";
export const MSG_PV_OCCUPIED = "読み筋が石のある点に打っています。";

const MAX_RESULTS = 2000;

const finite = (v) => typeof v === "number" && Number.isFinite(v);
const isRecord = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

/** A message of the record's reader names a place in the record text: one that exists in it. */
function placeInRecord(error, sgf) {
  const m = /（位置 ([0-9]+)）$/.exec(error?.message ?? "");
  if (m === null || Number(m[1]) <= sgf.length) return error;
  return new Error(error.message.slice(0, m.index) + "（位置 " + sgf.length + "）");
}

/** The boards of the line's positions that `indices` name. */
function boardsAt(checked, indices) {
  const boards = new Map();
  let pos = GoRules.position(checked.size);
  checked.nodes.forEach((node, i) => {
    pos = GoRules.apply(pos, node.props, i === 0);
    if (indices.has(i)) boards.set(i, pos.board);
  });
  return boards;
}

// Neighbour tables by board size: four entries a point, -1 off the board.
const tables = new Map();

function neighbourTable(size) {
  let table = tables.get(size);
  if (table) return table;
  table = new Int16Array(size * size * 4).fill(-1);
  for (let p = 0; p < size * size; p++) {
    const x = p % size;
    if (x > 0) table[p * 4] = p - 1;
    if (x < size - 1) table[p * 4 + 1] = p + 1;
    if (p >= size) table[p * 4 + 2] = p - size;
    if (p < size * size - size) table[p * 4 + 3] = p + size;
  }
  tables.set(size, table);
  return table;
}

// The variation replay's board and its work lists, reused.
let scratch = new Uint8Array(0);
let marks = new Uint32Array(0);
let stack = new Int16Array(0);
let chain = new Int16Array(0);
let stamp = 0;

/** Removes the chain at `start` when it has no liberty. */
function takeIfDead(board, start, table) {
  const colour = board[start];
  if (++stamp === 0xffffffff) {
    marks.fill(0);
    stamp = 1;
  }
  let top = 0;
  let count = 0;
  stack[top++] = start;
  marks[start] = stamp;
  while (top > 0) {
    const p = stack[--top];
    chain[count++] = p;
    for (let k = p * 4; k < p * 4 + 4; k++) {
      const q = table[k];
      if (q < 0) continue;
      if (board[q] === GoRules.EMPTY) return;
      if (board[q] === colour && marks[q] !== stamp) {
        marks[q] = stamp;
        stack[top++] = q;
      }
    }
  }
  for (let i = 0; i < count; i++) board[chain[i]] = GoRules.EMPTY;
}

/** Whether the variation's moves, none taken off again, all land on distinct empty points. */
function landsOnEmpty(board, size, pv) {
  scratch.set(board);
  for (const vertex of pv) {
    const p = point(vertex, size);
    if (p === null) continue;
    if (scratch[p] !== GoRules.EMPTY) return false;
    scratch[p] = GoRules.BLACK;
  }
  return true;
}

/**
 * Plays a variation from `board` with `turn` to move, removing captured stones; throws when a move
 * lands on a stone. Only where the stones stand is followed: the variation's moves are the engine's.
 * Most variations capture nothing that they play on again: those are seen without following captures.
 */
function replayVariation(board, size, turn, pv) {
  const n = size * size;
  if (scratch.length !== n) {
    scratch = new Uint8Array(n);
    marks = new Uint32Array(n);
    stack = new Int16Array(n);
    chain = new Int16Array(n);
  }
  if (landsOnEmpty(board, size, pv)) return;
  scratch.set(board);
  const table = neighbourTable(size);
  let colour = turn === "W" ? GoRules.WHITE : GoRules.BLACK;
  for (const vertex of pv) {
    const p = point(vertex, size);
    const opponent = colour === GoRules.BLACK ? GoRules.WHITE : GoRules.BLACK;
    if (p !== null) {
      if (scratch[p] !== GoRules.EMPTY) throw new Error(MSG_PV_OCCUPIED);
      scratch[p] = colour;
      for (let k = p * 4; k < p * 4 + 4; k++) {
        const q = table[k];
        if (q >= 0 && scratch[q] === opponent) takeIfDead(scratch, q, table);
      }
    }
    colour = opponent;
  }
}

/** Refuses a result whose candidates or variations do not fit the position's board. */
function checkFits(result, board, size, turn) {
  for (const info of result.moveInfos) {
    const p = point(info.move, size);
    if (p !== null && board[p] !== GoRules.EMPTY) throw new Error(MSG_OCCUPIED);
    replayVariation(board, size, turn, info.pv);
  }
}

/**
 * Verifies a parsed analysis archive against its own record and rebuilds its results; the
 * archive's results list is replaced by the rebuilt one and the archive returned.
 */
export function validateArchive(archive) {
  if (!isRecord(archive) || archive.format !== "rove-katago-analysis" || archive.version !== 1 ||
      archive.perspective !== "BLACK") {
    throw new Error(MSG_NOT_ARCHIVE);
  }
  const snapshot = archive.snapshot;
  if (!isRecord(snapshot) || typeof snapshot.sgf !== "string" || snapshot.sgf.trim() === "" ||
      !Array.isArray(snapshot.path)) {
    throw new Error(MSG_ARCHIVE_RECORD);
  }
  if (archive.region !== undefined && archive.region !== null) validateRegion(archive.region, snapshot.size);
  let line;
  try {
    line = lineFacts(snapshot, archive.rules);
  } catch (e) {
    throw placeInRecord(e, snapshot.sgf);
  }
  const { checked, facts } = line;
  const results = archive.results;
  if (!Array.isArray(results) || results.length > MAX_RESULTS) throw new Error(MSG_ARCHIVE_COUNT);
  const seen = new Set();
  for (const item of results) {
    const index = isRecord(item) ? item.index : undefined;
    if (!Number.isInteger(index) || index < 0 || index >= facts.length || seen.has(index)) {
      throw new Error(MSG_ARCHIVE_INDEX);
    }
    seen.add(index);
  }
  const boards = boardsAt(checked, seen);
  const rebuilt = results.map((item) => {
    const { index } = item;
    const result = normalizedResult(item.result, checked.size);
    checkFits(result, boards.get(index), checked.size, facts[index].turn);
    const seconds = finite(item.seconds) && item.seconds >= 0.1 && item.seconds <= 600 ? item.seconds : null;
    return {
      index,
      move: facts[index].move,
      turn: facts[index].turn,
      result,
      time: typeof item.time === "string" ? item.time : "",
      seconds,
    };
  });
  rebuilt.sort((a, b) => a.index - b.index);
  archive.results = rebuilt;
  return archive;
}

/** Reads an archive's JSON text and checks it: the archive with its rebuilt results. */
export function readArchive(text) {
  return validateArchive(readArchiveJson(text));
}
