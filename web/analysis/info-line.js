// The reader of one line of KataGo's analysis output ("info move … rootInfo …"): a single pass over
// the line's characters, without splitting it. No DOM access, so the module also loads in Node.
import { isSpace } from "../core/chars.js";

function isLetter(c) {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
}

function isDigit(c) {
  return c >= 48 && c <= 57;
}

/** The first position from `pos` that is not white space. */
function skipSpace(line, pos, len) {
  while (pos < len && isSpace(line.charCodeAt(pos))) pos++;
  return pos;
}

/** The end of the token that starts at `pos`. */
function tokenEnd(line, pos, len) {
  while (pos < len && !isSpace(line.charCodeAt(pos))) pos++;
  return pos;
}

/** Whether line[s, e) is a letter and digits, "pass" or "resign" (any case). */
function isPvToken(line, s, e) {
  const n = e - s;
  if (n >= 2 && isLetter(line.charCodeAt(s))) {
    let i = s + 1;
    while (i < e && isDigit(line.charCodeAt(i))) i++;
    if (i === e) return true;
  }
  if (n !== 4 && n !== 6) return false;
  const lower = line.slice(s, e).toLowerCase();
  return lower === "pass" || lower === "resign";
}

// Vertex texts of a letter and one or two digits, cut out once and then shared: a report repeats
// the same few hundred vertices in its PVs.
const vertexTexts = new Array(58 * 100);

/** line.slice(s, e) for a PV token, shared when it is a letter and one or two digits. */
function pvText(line, s, e) {
  const n = e - s;
  if (n === 2 || n === 3) {
    const d1 = line.charCodeAt(s + 1) - 48;
    const d2 = n === 3 ? line.charCodeAt(s + 2) - 48 : 0;
    if (d1 >= 0 && d1 <= 9 && d2 >= 0 && d2 <= 9 && (n === 2 || d1 !== 0)) {
      const index = (line.charCodeAt(s) - 65) * 100 + (n === 3 ? d1 * 10 + d2 : d1);
      if (index >= 0 && index < vertexTexts.length) return (vertexTexts[index] ??= line.slice(s, e));
    }
  }
  return line.slice(s, e);
}

/** Whether line[s, e) is a letter followed by letters and digits. */
function isKeyToken(line, s, e) {
  if (e === s || !isLetter(line.charCodeAt(s))) return false;
  for (let i = s + 1; i < e; i++) {
    const c = line.charCodeAt(i);
    if (!isLetter(c) && !isDigit(c)) return false;
  }
  return true;
}

const finite = (v) => typeof v === "number" && Number.isFinite(v);
const POWERS = Array.from({ length: 16 }, (_, k) => 10 ** k);

/**
 * The number that `+line.slice(s, e)` gives. Plain decimals of at most 15 digits are computed from
 * their digits: the integer and the power of ten are exact, and one division rounds correctly, so
 * the result is the same; any other form goes through Number.
 */
function numberAt(line, s, e) {
  let i = s;
  const negative = line.charCodeAt(i) === 45;
  if (negative) i++;
  let mantissa = 0;
  let digits = 0;
  let fraction = -1;
  for (; i < e; i++) {
    const c = line.charCodeAt(i);
    if (c >= 48 && c <= 57) {
      mantissa = mantissa * 10 + (c - 48);
      digits++;
      if (fraction >= 0) fraction++;
    } else if (c === 46 && fraction < 0 && digits > 0) {
      fraction = 0;
    } else {
      return +line.slice(s, e);
    }
  }
  if (digits === 0 || digits > 15 || fraction === 0) return +line.slice(s, e);
  const value = fraction > 0 ? mantissa / POWERS[fraction] : mantissa;
  return negative ? -value : value;
}

// The keys the reader knows, by number; a token is matched against them without being cut out.
const KEYS = [
  "info", "rootInfo", "ownership", "ownershipStdev", "pv", "pvVisits", "pvEdgeVisits", "movesOwnership",
  "movesOwnershipStdev", "move", "isSymmetryOf", "visits", "edgeVisits", "utility", "winrate", "scoreMean",
  "scoreStdev", "scoreLead", "scoreSelfplay", "prior", "lcb", "utilityLcb", "weight", "order",
];
const K_INFO = 0;
const K_ROOTINFO = 1;
const K_OWNERSHIP = 2;
const K_OWNERSHIPSTDEV = 3;
const K_PV = 4;
const K_PVVISITS = 5;
const K_PVEDGEVISITS = 6;
const K_MOVESOWNERSHIP = 7;
const K_MOVESOWNERSHIPSTDEV = 8;
const K_MOVE = 9;
const K_ISSYMMETRYOF = 10;
const K_VISITS = 11;
const K_EDGEVISITS = 12;
const K_UTILITY = 13;
const K_WINRATE = 14;
const K_SCOREMEAN = 15;
const K_SCORESTDEV = 16;
const K_SCORELEAD = 17;
const K_SCORESELFPLAY = 18;
const K_PRIOR = 19;
const K_LCB = 20;
const K_UTILITYLCB = 21;
const K_WEIGHT = 22;
const K_ORDER = 23;
// Known keys by length: their texts and numbers.
const KEYS_BY_LENGTH = [];
const NUMBERS_BY_LENGTH = [];
KEYS.forEach((key, i) => {
  (KEYS_BY_LENGTH[key.length] ??= []).push(key);
  (NUMBERS_BY_LENGTH[key.length] ??= []).push(i);
});

/** The number of the known key that line[s, e) spells, or -1. */
function keyAt(line, s, e) {
  const candidates = KEYS_BY_LENGTH[e - s];
  if (candidates === undefined) return -1;
  const first = line.charCodeAt(s);
  for (let k = 0; k < candidates.length; k++) {
    const key = candidates[k];
    if (key.charCodeAt(0) === first && line.startsWith(key, s)) return NUMBERS_BY_LENGTH[e - s][k];
  }
  return -1;
}

/**
 * Reads one line of kata-analyze output into {rootInfo, moveInfos}; null when the line is not an
 * analysis report (no root summary with finite winrate and scoreLead). The line is scanned in place:
 * tokens are runs of non-white-space, and only the texts that are kept are cut out of it.
 */
export function parseInfo(line, pvLength = 30) {
  if (typeof line !== "string") return null;
  const len = line.length;
  const infos = [];
  let root = null;
  let record = null;
  let pos = skipSpace(line, 0, len);
  walk: while (pos < len) {
    let s = pos;
    let e = tokenEnd(line, s, len);
    pos = skipSpace(line, e, len);
    const key = keyAt(line, s, e);
    switch (key) {
      case K_INFO:
        record = {};
        infos.push(record);
        continue;
      case K_ROOTINFO:
        record = root = {};
        continue;
      case K_OWNERSHIP:
      case K_OWNERSHIPSTDEV:
        break walk;
      case K_PV: {
        if (record === null) continue;
        const pv = [];
        // The first token that is not a move is left to be read as the next key.
        while (pos < len) {
          const end = tokenEnd(line, pos, len);
          if (!isPvToken(line, pos, end)) break;
          if (pv.length < pvLength) pv.push(pvText(line, pos, end));
          pos = skipSpace(line, end, len);
        }
        record.pv = pv;
        continue;
      }
      case K_PVVISITS:
      case K_PVEDGEVISITS:
      case K_MOVESOWNERSHIP:
      case K_MOVESOWNERSHIPSTDEV:
        while (pos < len) {
          const end = tokenEnd(line, pos, len);
          if (isKeyToken(line, pos, end)) break;
          pos = skipSpace(line, end, len);
        }
        continue;
    }
    if (record === null) continue;
    // Another key is cut out before the walk moves on to its value.
    const other = key === -1 ? line.slice(s, e) : "";
    if (pos >= len) break;
    s = pos;
    e = tokenEnd(line, s, len);
    pos = skipSpace(line, e, len);
    // KataGo's own keys are stored by name, which is much faster than by computed name.
    switch (key) {
      case K_MOVE: record.move = line.slice(s, e); break;
      case K_ISSYMMETRYOF: record.isSymmetryOf = line.slice(s, e); break;
      case K_VISITS: record.visits = numberAt(line, s, e); break;
      case K_EDGEVISITS: record.edgeVisits = numberAt(line, s, e); break;
      case K_UTILITY: record.utility = numberAt(line, s, e); break;
      case K_WINRATE: record.winrate = numberAt(line, s, e); break;
      case K_SCOREMEAN: record.scoreMean = numberAt(line, s, e); break;
      case K_SCORESTDEV: record.scoreStdev = numberAt(line, s, e); break;
      case K_SCORELEAD: record.scoreLead = numberAt(line, s, e); break;
      case K_SCORESELFPLAY: record.scoreSelfplay = numberAt(line, s, e); break;
      case K_PRIOR: record.prior = numberAt(line, s, e); break;
      case K_LCB: record.lcb = numberAt(line, s, e); break;
      case K_UTILITYLCB: record.utilityLcb = numberAt(line, s, e); break;
      case K_WEIGHT: record.weight = numberAt(line, s, e); break;
      case K_ORDER: record.order = numberAt(line, s, e); break;
      default: if (other !== "__proto__") record[other] = numberAt(line, s, e);
    }
  }
  if (root === null || !finite(root.winrate) || !finite(root.scoreLead)) return null;
  const moveInfos = infos.filter((r) => typeof r.move === "string" && finite(r.winrate) && finite(r.scoreLead));
  const order = (r) => (typeof r.order === "number" && !Number.isNaN(r.order) ? r.order : Infinity);
  moveInfos.sort((a, b) => order(a) - order(b) || 0);
  return { rootInfo: root, moveInfos };
}
