// NGF records (and the older variant whose header lines begin with "GI") to an SGF tree.
import { boardSize, recordBuilder } from "./record-builder.js";

export const MSG_NGF_KOMI = "NGFのコミが不正です";
export const MSG_NGF_MOVE = "NGFの着手データが不正です";
export const MSG_OLD_NGF_HANDICAP = "置石を含む旧式NGFはSGFへ変換してください";

const MOVE_LINE = /^PM[\s\S]{2}([BW])([A-Z])([A-Z])/;

function numberOrNaN(text) {
  const trimmed = String(text ?? "").trim();
  return trimmed === "" ? NaN : Number(trimmed);
}

function setPlayer(record, line, nameKey, rankKey) {
  const tokens = String(line ?? "").trim().split(/\s+/).filter(Boolean);
  if (tokens.length === 0) return;
  record.setText(nameKey, tokens[0]);
  record.setText(rankKey, tokens[tokens.length - 1]);
}

/** "W+R", "B+2.5", "W+" … from an NGF result line, or null when it names no winner. */
export function ngfResult(line) {
  const text = String(line ?? "").toLowerCase();
  let winner = null;
  if (text.includes("white win") || text.includes("black lose")) winner = "W";
  else if (text.includes("black win") || text.includes("white lose")) winner = "B";
  if (winner === null) return null;
  if (text.includes("resign")) return winner + "+R";
  if (text.includes("time")) return winner + "+T";
  const margin = /\d+(?:\.\d+)?/.exec(text);
  return winner + "+" + (margin ? margin[0] : "");
}

/**
 * Converts NGF lines (an array, or anything read with `at` and `for … of`); `comment`, when given,
 * becomes the root's GC.
 */
export function convertNgf(lines, comment = null, limits = undefined) {
  const line = (i) => lines.at(i) ?? "";
  const n = boardSize(line(1));
  const record = recordBuilder(n, limits);
  record.setText("GN", line(0));
  setPlayer(record, line(2), "PW", "WR");
  setPlayer(record, line(3), "PB", "BR");

  const handicap = numberOrNaN(line(5));
  if (handicap >= 2) record.handicap(handicap);

  const komiText = line(7).trim();
  let komi = komiText === "" ? 0 : Number(komiText);
  if (!Number.isFinite(komi)) throw new Error(MSG_NGF_KOMI);
  if (!(handicap >= 1) && Number.isInteger(komi)) komi += 0.5;
  record.root.props.KM = [String(komi)];

  const date = line(8).slice(0, 8);
  record.setText("DT", /^\d{8}$/.test(date) ? `${date.slice(0, 4)}-${date.slice(4, 6)}-${date.slice(6)}` : date);
  const result = ngfResult(line(10));
  if (result !== null) record.root.props.RE = [result];
  if (comment !== null) record.setText("GC", comment);

  for (const text of lines) {
    if (!text.startsWith("PM")) continue;
    const match = MOVE_LINE.exec(text);
    if (!match) throw new Error(MSG_NGF_MOVE);
    record.move(match[1], match[2].charCodeAt(0) - 66, match[3].charCodeAt(0) - 66);
  }
  return record.finish();
}

/** The older header: GI lines in file order, rewritten into the standard header layout. */
export function convertOldNgf(lines, limits) {
  const gi = lines.filter((text) => text.startsWith("GI")).map((text) => text.slice(2));
  const field = (i) => gi[i] ?? "";
  const handicap = numberOrNaN(field(7));
  if (Number.isFinite(handicap) && handicap !== 0) throw new Error(MSG_OLD_NGF_HANDICAP);
  const header = [field(0), field(6), field(1), field(2), "", field(7), "", field(9), field(5), "", ""];
  const moves = lines.filter((text) => text.startsWith("PM"));
  return convertNgf(header.concat(moves), gi.join("\n"), limits);
}
