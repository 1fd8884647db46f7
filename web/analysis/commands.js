// Every GTP command text the UI sends: the start-up checks and the commands each engine user needs,
// the commands that recreate a position and start KataGo's analysis, and the commands of a match
// move. No DOM access, so the module also loads in Node.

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

/** The start-up questions of the analysis engine: protocol, name, version and the command list. */
export const HANDSHAKE = ["protocol_version", "name", "version", "list_commands"];
/** The start-up questions of a match engine. */
export const MATCH_HANDSHAKE = ["name", "list_commands"];
/** Ends a running analysis (any input line does; this one answers with an empty success). */
export const STOP = "stop";
/** What the analysis and a match need of the engine. */
export const ANALYSIS_REQUIRED = ["kata-analyze", "kata-set-rules", "set_position", "clear_cache", "stop"];
export const MATCH_REQUIRED = ["kata-genmove_analyze", "kata-set-param", "kata-set-rules", "set_position"];

/** The commands of `required` missing from a list_commands answer, in order. */
export function missingCommands(listText, required) {
  const names = String(listText).split(/\s+/).filter((s) => s !== "");
  return required.filter((c) => !names.includes(c));
}

// maxTime for "no time limit": 1e20 written out, as KataGo reads it as a plain number.
const NO_TIME = "100000000000000000000";

/**
 * The commands that limit one engine move: the engine stops at whichever comes first, `seconds`
 * (0 = no time limit) or `visits`. The engine's own clock is set to "no time limit" (byo-yomi of 1 s
 * with 0 stones): an absolute time of 0 would make it move after a few visits. The caller checks the
 * values.
 */
export function moveLimitCommands(seconds, visits) {
  return [
    "time_settings 0 1 0",
    `kata-set-param maxVisits ${visits}`,
    "kata-set-param maxPlayouts 1000000000",
    `kata-set-param maxTime ${seconds === 0 ? NO_TIME : String(seconds)}`,
  ];
}

/** An engine move for `colour`, reporting its search ten times a second. */
export function genmoveCommand(colour) {
  return `kata-genmove_analyze ${checkColour(colour)} 10 rootInfo true`;
}

/** A move played on the engine's board. */
export function playCommand(colour, vertex) {
  return `play ${checkColour(colour)} ${checkVertex(vertex)}`;
}
