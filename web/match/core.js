// The fixed rules of a match against KataGo: the commands that limit one engine move, reading the
// engine's move and evaluation, the automatic resignation streak, and the match record cut out of
// the open record. No DOM access, so the module also loads in Node.
//
// Evaluations from the engine are from Black's point of view (the engine is started that way);
// `view` turns them into one colour's view.

import { moveLimitCommands } from "../analysis/commands.js";

export const TIME_MESSAGE = "時間は0.1秒以上で入力するか、無制限を選んでください。";
export const VISITS_MESSAGE = "訪問数は1〜1000000000の整数で入力してください。";
export const MOVE_MESSAGE = "KataGoから着手を取得できませんでした。";
export const PATH_MESSAGE = "対局の経路が不正です";

const MAX_VISITS = 1000000000;
// Absorbs rounding when the winning rate sits exactly at the threshold.
const THRESHOLD_SLACK = 1e-12;

/** The GTP commands that limit one engine move to `seconds` (0 = no limit) or `visits`, checked. */
function limits(seconds, visits) {
  if (typeof seconds !== "number" || !Number.isFinite(seconds) || (seconds !== 0 && !(seconds >= 0.1))) {
    throw new Error(TIME_MESSAGE);
  }
  if (!Number.isInteger(visits) || visits < 1 || visits > MAX_VISITS) throw new Error(VISITS_MESSAGE);
  return moveLimitCommands(seconds, visits);
}

const PLAY_LINE = /^play\s+(pass|resign|[A-HJ-Z]\d{1,2})\s*$/i;

function numberAfter(text, word) {
  const match = new RegExp(`(?:^|\\s)${word}\\s+([-+0-9.eE]+)`).exec(text);
  return match ? Number(match[1]) : NaN;
}

function evaluationOf(line) {
  const root = line.indexOf("rootInfo ");
  let part;
  if (root >= 0) {
    part = line.slice(root + "rootInfo ".length);
  } else {
    const second = line.indexOf("info ", "info ".length);
    part = second >= 0 ? line.slice(0, second) : line;
  }
  const winrate = numberAfter(part, "winrate");
  const scoreLead = numberAfter(part, "scoreLead");
  if (!(winrate >= 0 && winrate <= 1) || !Number.isFinite(scoreLead)) return null;
  return { winrate, scoreLead };
}

/**
 * Reads the answer of one "kata-genmove_analyze": {move: "pass", "resign" or a vertex such as "Q16",
 * evaluation: {winrate, scoreLead} in Black's view, or null}. Throws when no move was played.
 */
function parseMove(answer) {
  let move = null;
  let evaluation = null;
  for (const line of String(answer ?? "").trim().split(/\r?\n/)) {
    const play = PLAY_LINE.exec(line);
    if (play) {
      const value = play[1];
      move = /^(pass|resign)$/i.test(value) ? value.toLowerCase() : value.toUpperCase();
      continue;
    }
    if (line.startsWith("info ") || line.startsWith("rootInfo ")) {
      const found = evaluationOf(line);
      if (found) evaluation = found;
    }
  }
  if (move === null) throw new Error(MOVE_MESSAGE);
  return { move, evaluation };
}

/** An evaluation (Black's view) from the view of colour "B" or "W". */
function view(evaluation, color) {
  if (color === "W") return { winrate: 1 - evaluation.winrate, scoreLead: -evaluation.scoreLead };
  return { winrate: evaluation.winrate, scoreLead: evaluation.scoreLead };
}

/** The resignation count of `color` after one of its own engine moves. */
function streak(count, evaluation, color, threshold) {
  if (evaluation && view(evaluation, color).winrate <= threshold + THRESHOLD_SLACK) return count + 1;
  return 0;
}

/**
 * The match record: the open record's root (CA set to UTF-8) and the moves of the shown line up to
 * the shown position, one child each. `snapshot` is the editor's analysis snapshot.
 */
function sgf(snapshot, sgfModule) {
  const { root } = sgfModule.parse(snapshot.sgf);
  const copy = (props) => Object.fromEntries(Object.entries(props).map(([key, list]) => [key, [...list]]));
  const out = sgfModule.node(copy(root.props));
  out.props.CA = ["UTF-8"];
  const path = Array.isArray(snapshot.path) ? snapshot.path : [];
  const index = snapshot.index;
  if (!Number.isInteger(index) || index < 0) throw new Error(PATH_MESSAGE);
  let source = root;
  let tail = out;
  for (let step = 0; step < index; step++) {
    const choice = path[step];
    const next = Number.isInteger(choice) ? source.children[choice] : undefined;
    if (!next) throw new Error(PATH_MESSAGE);
    const node = sgfModule.node(copy(next.props));
    tail.children.push(node);
    tail = node;
    source = next;
  }
  return sgfModule.write(out);
}

export const RoveMatchCore = Object.freeze({ limits, parseMove, view, streak, sgf });
