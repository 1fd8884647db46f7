// Analysis plans: which positions of the open record go to the engine, and the analysis query
// (in the shape of the engine's JSON analysis query) that recreates each of them.
// No DOM access, so the module also loads in Node.
import { GoRules } from "../core/rules.js";
import { GoSgf } from "../core/sgf.js";
import { lineNodes, propList, validateRegion } from "./keys.js";
import { gtp } from "./vertex.js";

export const MSG_PV_LENGTH = "読み筋の表示手数は1〜30手で指定してください。";
export const MSG_INFINITE_ALL = "全局解析には有限の時間を指定してください。無限は現在局面の解析用です。";
export const MSG_SECONDS = "解析時間は0.1〜600秒で指定してください。";
export const MSG_RULES = "解析ルールを選択してください。";
export const MSG_VISITS = "探索回数は1〜100000で指定してください。";
export const MSG_KOMI = "解析できるコミは−400〜400の0.5刻みです。";
export const MSG_RECORD_KOMI = "棋譜と解析条件のコミが一致しません。";
export const MSG_SIZE = "盤サイズが一致しません。";
export const MSG_PATH = "変化の経路が不正です。";
export const MSG_INDEX = "現在局面が不正です。";
export const MSG_TOO_LONG = "全局解析は2000局面以内で指定してください。";
export const MSG_FORCED = "強制着手を含む棋譜は解析できません。重複着手などを修正してください。";
export const MSG_RESET_ALL =
  "途中で配置石・手番を変更した棋譜の全局解析には未対応です。現在局面は配置図として解析できます。";
export const MSG_REGION_ALL = "領域制限は現在局面の解析に使用してください。";
export const MSG_REGION_EMPTY = "網掛け領域内に解析対象の石がありません。";

export const MAX_LINE = 2000;

const colourText = (c) => (c === GoRules.WHITE ? "W" : "B");

/** The [colour, vertex] list of a position's stones, in Point order. */
export function stones(pos) {
  const out = [];
  const { board, size } = pos;
  for (let p = 0; p < board.length; p++) {
    if (board[p] !== GoRules.EMPTY) out.push([colourText(board[p]), gtp(p, size)]);
  }
  return out;
}

function validKomi(komi) {
  return typeof komi === "number" && Number.isFinite(komi) && Math.abs(komi) <= 400 && Number.isInteger(komi * 2);
}

/** The komi the record itself states: KM when it is a number, else 0.5 with a handicap, else 0. */
export function recordKomi(root) {
  const km = propList(root.props, "KM");
  const text = km ? String(km[0]).trim() : "";
  if (text !== "" && Number.isFinite(Number(text))) return Number(text);
  return handicapOf(root) >= 2 ? 0.5 : 0;
}

function handicapOf(root) {
  const ha = propList(root.props, "HA");
  const n = ha ? Number(String(ha[0]).trim()) : NaN;
  return Number.isFinite(n) ? n : 0;
}

/**
 * Checks the snapshot against the analysis settings; returns the parsed record, the settings and
 * the nodes of the line (all of it, or up to the index).
 */
export function checkPlan(snapshot, rules, options, all) {
  const timed = options !== null && typeof options === "object";
  const pvLength = timed && options.pvLength !== undefined ? options.pvLength : 20;
  if (!Number.isInteger(pvLength) || pvLength < 1 || pvLength > 30) throw new Error(MSG_PV_LENGTH);
  const infinite = timed && options.infinite === true;
  if (infinite && all) throw new Error(MSG_INFINITE_ALL);
  let visits = options;
  let seconds = null;
  if (timed) {
    seconds = infinite ? 1 : options.seconds;
    if (typeof seconds !== "number" || !Number.isFinite(seconds) || seconds < 0.1 || seconds > 600) {
      throw new Error(MSG_SECONDS);
    }
    visits = 100;
  }
  if (rules !== "japanese" && rules !== "chinese") throw new Error(MSG_RULES);
  if (!Number.isInteger(visits) || visits < 1 || visits > 100000) throw new Error(MSG_VISITS);
  const komi = snapshot.komi;
  if (!validKomi(komi)) throw new Error(MSG_KOMI);
  const { root, size } = GoSgf.parse(snapshot.sgf);
  if (recordKomi(root) !== komi) throw new Error(MSG_RECORD_KOMI);
  if (size !== snapshot.size) throw new Error(MSG_SIZE);
  const path = snapshot.path;
  if (!Array.isArray(path)) throw new Error(MSG_PATH);
  const nodes = lineNodes(root, path, path.length, MSG_PATH);
  const index = snapshot.index;
  if (!Number.isInteger(index) || index < 0 || index >= nodes.length) throw new Error(MSG_INDEX);
  if (all && nodes.length > MAX_LINE) throw new Error(MSG_TOO_LONG);
  return { root, size, nodes, index, pvLength, infinite, seconds, visits, timed, komi };
}

/**
 * Replays the line and records the planned positions (every one with `all`, else the one at the
 * index).
 */
function replay(checked, rules, all) {
  const { root, size, nodes, index, pvLength, visits, komi } = checked;
  const last = all ? nodes.length - 1 : index;
  const handicap = handicapOf(root);
  let pos = GoRules.position(size);
  let base = pos;
  let moves = [];
  let initialPlayer = "B";
  let reset = false;
  const planned = [];
  const restart = (at) => {
    base = pos;
    moves = [];
    initialPlayer = colourText(pos.turn);
    if (at > 0) reset = true;
  };
  for (let i = 0; i <= last; i++) {
    const node = nodes[i];
    const props = node.props;
    if (propList(props, "XVNFORCE") || propList(props, "XVNPENDING")) throw new Error(MSG_FORCED);
    pos = GoRules.apply(pos, props, i === 0);
    const b = propList(props, "B");
    const w = propList(props, "W");
    const hasMove = Boolean(b || w);
    const setup = Boolean(propList(props, "AB") || propList(props, "AW") || propList(props, "AE"));
    const pl = propList(props, "PL");
    if ((i === 0 && !hasMove) || setup || (pl && (i === 0 || !hasMove))) {
      restart(i);
    } else if (hasMove) {
      const colour = b ? "B" : "W";
      if (moves.length === 0) initialPlayer = colour;
      const value = (b || w)[0];
      const p = value === "" || value === "tt" ? null : GoRules.coordinate(value, size, true);
      moves.push([colour, gtp(p, size)]);
      if (pl && pl[0] !== (colour === "B" ? "W" : "B")) restart(i);
    }
    if (!all && i !== index) continue;
    // Stones captured before the base are invisible to the engine; under Japanese rules they
    // count through the komi.
    const sent = rules === "japanese" ? komi + base.captures[2] - base.captures[1] : komi;
    if (!validKomi(sent)) throw new Error(MSG_KOMI);
    planned.push({
      index: i,
      move: pos.move,
      turn: colourText(pos.turn),
      reset,
      request: {
        boardXSize: size,
        boardYSize: size,
        initialStones: stones(base),
        initialHandicap: reset ? 0 : handicap,
        initialPlayer,
        moves: moves.slice(),
        komi: sent,
        rules,
        maxVisits: visits,
        analysisPVLen: pvLength,
        includeOwnership: false,
        reportDuringSearchEvery: 1,
      },
    });
  }
  return { planned, pos };
}

/**
 * Checks the snapshot as a one-position plan would, then replays its whole line for the move count
 * and side to move of every position.
 */
export function lineFacts(snapshot, rules) {
  const checked = checkPlan(snapshot, rules, 100, false);
  replay(checked, rules, false);
  const facts = [];
  let pos = GoRules.position(checked.size);
  checked.nodes.forEach((node, i) => {
    pos = GoRules.apply(pos, node.props, i === 0);
    facts.push({ move: pos.move, turn: colourText(pos.turn) });
  });
  return { checked, facts };
}

export function plan(snapshot, rules, options, all = false) {
  const checked = checkPlan(snapshot, rules, options, Boolean(all));
  const { planned, pos } = replay(checked, rules, Boolean(all));
  let list = planned;
  if (all) {
    list = planned.filter((p, i) => i === 0 || p.move !== planned[i - 1].move || p.reset !== planned[i - 1].reset);
    if (list.some((p) => p.reset)) throw new Error(MSG_RESET_ALL);
  }
  if (checked.timed) {
    const { infinite, seconds } = checked;
    const every = infinite ? 0.5 : Math.min(1, Math.max(0.1, seconds / 2));
    for (const p of list) {
      p.request.maxVisits = 1000000000;
      p.request.overrideSettings = { maxTime: infinite ? 1e20 : seconds, maxPlayouts: 1000000000 };
      p.request.reportDuringSearchEvery = every;
    }
    const region = options.region;
    if (region !== undefined && region !== null) {
      validateRegion(region, checked.size);
      if (all) throw new Error(MSG_REGION_ALL);
      if (!region.some((p) => pos.board[p] !== GoRules.EMPTY)) throw new Error(MSG_REGION_EMPTY);
      const vertices = region.map((p) => gtp(p, checked.size)).concat("pass");
      for (const p of list) {
        p.request.allowMoves = [
          { player: "B", moves: vertices.slice(), untilDepth: 1000000 },
          { player: "W", moves: vertices.slice(), untilDepth: 1000000 },
        ];
      }
    }
  }
  return list;
}
