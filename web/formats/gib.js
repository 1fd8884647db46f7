// GIB records to an SGF tree: header entries for the game information, INI for the handicap and
// STO lines for the moves. The board is always 19 lines.
import { recordBuilder } from "./record-builder.js";

export const MSG_GIB_PASS = "このGIBのパス記録には対応していません。SGFへ変換してください";
export const MSG_GIB_COLOUR = "GIBの石の色が不正です";

const ENTRY = /^\\\[([^=]+)=(.*)\\\]$/;
const INFO = { GAMEBLACKNAME: "PB", GAMEWHITENAME: "PW", GAMENAME: "GN", GAMEPLACE: "PC", GAMEDATE: "DT" };
const RESULTS = { 3: "B+R", 4: "W+R", 7: "B+T", 8: "W+T" };

/** Komi and result from the joined header values. */
export function gibScore(search) {
  const gongje = /GONGJE:(\d+)/.exec(search) ?? /,G(\d+),/.exec(search);
  const komi = gongje ? Number(gongje[1]) / 10 : 0;
  const code = /GRLT:(\d+)/.exec(search);
  const zipsu = /ZIPSU:(\d+)/.exec(search);
  const margin = zipsu ? Number(zipsu[1]) / 10 : 0;
  let result = null;
  if (code) {
    const value = Number(code[1]);
    if (RESULTS[value]) result = RESULTS[value];
    else if (value === 0) result = "B+" + margin;
    else if (value === 1) result = "W+" + margin;
  }
  return { komi: String(komi), result };
}

export function convertGib(lines, limits) {
  const record = recordBuilder(19, limits);
  const values = [];
  for (const raw of lines) {
    const entry = ENTRY.exec(raw.trim());
    if (!entry) continue;
    values.push(entry[2]);
    if (Object.hasOwn(INFO, entry[1])) record.setText(INFO[entry[1]], entry[2]);
  }
  const { komi, result } = gibScore(values.join(","));
  record.root.props.KM = [komi];
  if (result !== null) record.root.props.RE = [result];

  for (const raw of lines) {
    const parts = raw.trim().split(/\s+/);
    if (parts[0] === "SKI") throw new Error(MSG_GIB_PASS);
    if (parts[0] === "INI") {
      const handicap = parts[3] === undefined || parts[3] === "" ? NaN : Number(parts[3]);
      if (handicap >= 2) record.handicap(handicap);
    } else if (parts[0] === "STO") {
      const colour = parts[3] === "1" ? "B" : parts[3] === "2" ? "W" : null;
      if (colour === null) throw new Error(MSG_GIB_COLOUR);
      record.move(colour, toInt(parts[4]), toInt(parts[5]));
    }
  }
  return record.finish();
}

function toInt(text) {
  return text === undefined || text === "" ? NaN : Number(text);
}
