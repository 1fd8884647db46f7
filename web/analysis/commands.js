// GTP commands that recreate a position and start KataGo's analysis, and the reader of one line of
// its analysis output. No DOM access, so the module also loads in Node.

export const MSG_BOARD = "GTPでは正方形の盤面を指定してください。";
export const MSG_RULES_KOMI = "ルール・コミが不正です";
export const MSG_VERTEX = "着点が不正です";
export const MSG_COLOUR = "手番が不正です";
export const MSG_REGION_PLAYER = "領域の手番が不正です";

const LETTERS = "ABCDEFGHJKLMNOPQRSTUVWXYZ";
const VERTEX = /^(?:pass|[A-HJ-Z][0-9]{1,2})$/i;

function checkVertex(v) {
  if (typeof v !== "string" || !VERTEX.test(v)) throw new Error(MSG_VERTEX);
  return v;
}

function checkColour(c) {
  if (c !== "B" && c !== "W") throw new Error(MSG_COLOUR);
  return c;
}

function boardSize(query) {
  const size = query.boardXSize;
  if (!Number.isInteger(size) || size < 2 || size > 25 || size !== query.boardYSize) throw new Error(MSG_BOARD);
  return size;
}

function pairs(list) {
  if (list === undefined || list === null) return [];
  if (!Array.isArray(list)) throw new Error(MSG_VERTEX);
  for (const pair of list) {
    if (!Array.isArray(pair)) throw new Error(MSG_VERTEX);
    checkColour(pair[0]);
    checkVertex(pair[1]);
  }
  return list;
}

/** The GTP commands that set up the query's position on the engine, ending with clear_cache. */
export function positionCommands(query) {
  const size = boardSize(query);
  const { rules, komi } = query;
  if ((rules !== "japanese" && rules !== "chinese") || typeof komi !== "number" || !Number.isFinite(komi)) {
    throw new Error(MSG_RULES_KOMI);
  }
  const commands = ["boardsize " + size, "clear_board", "kata-set-rules " + rules, "komi " + String(komi)];
  const stones = pairs(query.initialStones);
  if (stones.length > 0) {
    const handicap = query.initialHandicap;
    if (handicap >= 2 && stones.length === handicap && stones.every((s) => s[0] === "B")) {
      commands.push("set_free_handicap " + stones.map((s) => s[1]).join(" "));
    } else {
      commands.push("set_position " + stones.map((s) => s[0] + " " + s[1]).join(" "));
    }
  }
  for (const [colour, vertex] of pairs(query.moves)) commands.push("play " + colour + " " + vertex);
  commands.push("clear_cache");
  return commands;
}

/** One kata-analyze command for the side to move, with the region's avoid lists. */
export function analyzeCommand(query) {
  const moves = pairs(query.moves);
  let side;
  if (moves.length > 0) side = moves[moves.length - 1][0] === "B" ? "W" : "B";
  else side = query.initialPlayer === undefined || query.initialPlayer === null ? "B" : checkColour(query.initialPlayer);
  let command = "kata-analyze " + side + " 10 rootInfo true";
  const allow = query.allowMoves;
  if (Array.isArray(allow) && allow.length > 0) {
    const size = boardSize(query);
    for (const entry of allow) {
      const player = entry && entry.player;
      if (player !== "B" && player !== "W") throw new Error(MSG_REGION_PLAYER);
      const allowed = new Set((Array.isArray(entry.moves) ? entry.moves : []).map((m) => String(m).toUpperCase()));
      const avoid = [];
      for (let row = size; row >= 1; row--) {
        for (let x = 0; x < size; x++) {
          const v = LETTERS[x] + row;
          if (!allowed.has(v)) avoid.push(v);
        }
      }
      if (avoid.length > 0) command += " avoid " + player + " " + avoid.join(",") + " 1000000";
    }
  }
  return command;
}

function isLetter(c) {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
}

function isDigit(c) {
  return c >= 48 && c <= 57;
}

/** A letter and digits, "pass" or "resign" (any case). */
function isPvToken(t) {
  const n = t.length;
  if (n >= 2 && isLetter(t.charCodeAt(0))) {
    let i = 1;
    while (i < n && isDigit(t.charCodeAt(i))) i++;
    if (i === n) return true;
  }
  const lower = n === 4 || n === 6 ? t.toLowerCase() : "";
  return lower === "pass" || lower === "resign";
}

/** A letter followed by letters and digits. */
function isKeyToken(t) {
  if (t.length === 0 || !isLetter(t.charCodeAt(0))) return false;
  for (let i = 1; i < t.length; i++) {
    const c = t.charCodeAt(i);
    if (!isLetter(c) && !isDigit(c)) return false;
  }
  return true;
}

const finite = (v) => typeof v === "number" && Number.isFinite(v);

// White space other than the plain space, which KataGo never prints; a line with any of it takes
// the slower general split.
const OTHER_SPACE = /[^\S ]/;

/** The tokens of a line, split at runs of white space (empty texts may remain; callers skip them). */
function tokensOf(line) {
  return OTHER_SPACE.test(line) ? line.trim().split(/\s+/) : line.split(" ");
}

/**
 * Reads one line of kata-analyze output into {rootInfo, moveInfos}; null when the line is not an
 * analysis report (no root summary with finite winrate and scoreLead).
 */
export function parseInfo(line, pvLength = 30) {
  if (typeof line !== "string") return null;
  const tokens = tokensOf(line);
  const n = tokens.length;
  const infos = [];
  let root = null;
  let record = null;
  let i = 0;
  walk: while (i < n) {
    const token = tokens[i++];
    switch (token) {
      case "":
        continue;
      case "info":
        record = {};
        infos.push(record);
        continue;
      case "rootInfo":
        record = root = {};
        continue;
      case "ownership":
      case "ownershipStdev":
        break walk;
      case "pv": {
        if (record === null) continue;
        const pv = [];
        for (; i < n; i++) {
          const t = tokens[i];
          if (t === "") continue;
          if (!isPvToken(t)) break;
          if (pv.length < pvLength) pv.push(t);
        }
        record.pv = pv;
        continue;
      }
      case "pvVisits":
      case "pvEdgeVisits":
      case "movesOwnership":
      case "movesOwnershipStdev":
        while (i < n && !isKeyToken(tokens[i])) i++;
        continue;
    }
    if (record === null) continue;
    while (i < n && tokens[i] === "") i++;
    if (i >= n) break;
    const value = tokens[i++];
    // KataGo's own keys are stored by name, which is much faster than by computed name.
    switch (token) {
      case "move": record.move = value; break;
      case "isSymmetryOf": record.isSymmetryOf = value; break;
      case "visits": record.visits = +value; break;
      case "edgeVisits": record.edgeVisits = +value; break;
      case "utility": record.utility = +value; break;
      case "winrate": record.winrate = +value; break;
      case "scoreMean": record.scoreMean = +value; break;
      case "scoreStdev": record.scoreStdev = +value; break;
      case "scoreLead": record.scoreLead = +value; break;
      case "scoreSelfplay": record.scoreSelfplay = +value; break;
      case "prior": record.prior = +value; break;
      case "lcb": record.lcb = +value; break;
      case "utilityLcb": record.utilityLcb = +value; break;
      case "weight": record.weight = +value; break;
      case "order": record.order = +value; break;
      case "__proto__": break;
      default: record[token] = +value;
    }
  }
  if (root === null || !finite(root.winrate) || !finite(root.scoreLead)) return null;
  const moveInfos = infos.filter((r) => typeof r.move === "string" && finite(r.winrate) && finite(r.scoreLead));
  const order = (r) => (typeof r.order === "number" && !Number.isNaN(r.order) ? r.order : Infinity);
  moveInfos.sort((a, b) => order(a) - order(b) || 0);
  return { rootInfo: root, moveInfos };
}
