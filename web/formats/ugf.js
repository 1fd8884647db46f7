// UGF and UGI records to an SGF tree: header, setup stones and moves from the data section, or moves
// and variations from the review section, and comments keyed by node ids.
import { MSG_COORDINATE, boardSize, recordBuilder } from "./record-builder.js";

export const MSG_UGI_REDIRECT = "このUGIは配信先情報です。棋譜本体を保存してください";
export const MSG_UGF_CRYPT = "暗号化されたUGFには対応していません";
export const MSG_UGF_COORDINATES = "未対応のUGF座標形式です";
export const MSG_UGF_DATA = "UGFの着手データが不正です";
export const MSG_SETUP_POINT = "置石の座標が不正です";
export const MSG_SETUP_TWICE = "同じ交点に重複した配置指定があります。";
export const MSG_UGI_VARIATION = "UGIの分岐が不正です";
export const MSG_UGI_COLOUR = "UGIの石の色が不正です";
export const MSG_UGI_KEYWORD = "未対応のUGI編集情報です：";
export const MSG_UGI_OPEN = "UGIの分岐が閉じていません";

const PASSES = new Set(["TT", "YA", "ZZ", "--", "PASS"]);

/**
 * Splits the lines (a `TextLines`) into their sections: header entries, the numbers of the data and
 * review lines that hold something (read again when their turn comes, so a long data section is
 * never held as strings) and the comment lines.
 */
function sections(lines) {
  const header = new Map();
  const data = [];
  const review = [];
  const comments = [];
  const source = lines.source;
  let section = null;
  for (let i = 0; i < lines.length; i++) {
    const length = lines.trimmed(i);
    const { start, end } = lines;
    if (length >= 2 && source.charCodeAt(start) === 91 && source.charCodeAt(end - 1) === 93) {
      section = source.slice(start + 1, end - 1).toLowerCase();
      continue;
    }
    if (section === "header") {
      const line = source.slice(start, end);
      const at = line.indexOf("=");
      if (at >= 0) header.set(line.slice(0, at).trim().toLowerCase(), line.slice(at + 1).trim());
    } else if (section === "data") {
      if (length > 0) data.push(i);
    } else if (section === "reviewnode") {
      if (length > 0) review.push(i);
    } else if (section === "reviewcomment") {
      comments.push(lines.at(i));
    }
  }
  return { header, data, review, comments };
}

function commentKey(text) {
  const trimmed = String(text ?? "").trim();
  return /^[+-]?\d+$/.test(trimmed) ? String(Number(trimmed)) : trimmed;
}

function fields(text) {
  return text.split(",").map((part) => part.trim());
}

function numberOf(text) {
  const trimmed = String(text ?? "").trim();
  return trimmed === "" ? NaN : Number(trimmed);
}

/** Stable reorder in every node: children not marked as variations first. */
function orderVariations(root, flagged) {
  const work = [root];
  while (work.length > 0) {
    const node = work.pop();
    if (node.children.length > 1) {
      node.children = node.children.filter((c) => !flagged.has(c)).concat(node.children.filter((c) => flagged.has(c)));
    }
    for (const child of node.children) work.push(child);
  }
}

/** The header's game information on the root. */
function readHeader(record, header) {
  const { root } = record;
  record.setText("GN", header.get("title"));
  record.setText("PC", header.get("place"));
  record.setText("C", header.get("comment"));
  record.setText("CP", header.get("copyright"));
  record.setText("RU", header.get("rule"));
  if (header.has("playerb")) {
    const [name, rank] = header.get("playerb").split(",");
    record.setText("PB", name);
    record.setText("BR", rank);
  }
  if (header.has("playerw")) {
    const [name, rank] = header.get("playerw").split(",");
    record.setText("PW", name);
    record.setText("WR", rank);
  }
  if (header.has("date")) record.setText("DT", header.get("date").split(",")[0].replaceAll("/", "-"));
  const [handicap, komi] = (header.get("hdcp") ?? "0,0").split(",");
  const stones = numberOf(handicap);
  if (stones >= 2) root.props.HA = [String(stones)];
  record.setText("KM", komi);
  if (header.has("winner")) {
    const [winner, margin] = fields(header.get("winner"));
    if (winner === "B" || winner === "W") {
      root.props.RE = [winner + "+" + (margin ? margin : "R")];
    }
  }
}

/**
 * The data section: setup stones on the root, and the moves unless a review section gives them.
 * `at(x, y)` turns the file's column and row into a point; `nodes` takes each move's node id.
 */
function readData(record, lines, data, withReview, at, nodes) {
  const { root, size: n } = record;
  // A point set up twice is refused here, as replaying the root would refuse it, so a file of
  // endless setup lines stops at the first repeat.
  const setUp = new Uint8Array(n * n);
  for (const number of data) {
    const line = lines.at(number).trim();
    const [where, colour = "", id = ""] = fields(line);
    if (!/^[BW]/.test(colour)) throw new Error(MSG_UGF_DATA);
    const setup = numberOf(id) === 0;
    if (!setup && withReview) continue;
    let value;
    if (PASSES.has(where)) value = null;
    else if (/^[A-Z]{2}$/.test(where)) value = at(where.charCodeAt(0) - 65, where.charCodeAt(1) - 65);
    else throw new Error(MSG_COORDINATE);
    if (setup) {
      if (value === null) throw new Error(MSG_SETUP_POINT);
      const point = record.point(value[0], value[1]);
      const index = value[1] * n + value[0];
      if (setUp[index]) throw new Error(MSG_SETUP_TWICE);
      setUp[index] = 1;
      const key = "A" + colour[0];
      (root.props[key] ??= []).push(point);
    } else {
      const [x, y] = value ?? [-1, -1];
      const node = record.move(colour[0], x, y, record.tail);
      const k = numberOf(id);
      if (Number.isFinite(k)) nodes.set(String(k + 1), node);
    }
  }
}

/** The review section: moves and variations (a variation's first node goes after the main line's). */
function readReview(record, lines, review, at, nodes) {
  const n = record.size;
  const flagged = new WeakSet();
  const stack = [];
  let variation = false;
  for (const number of review) {
    const line = lines.at(number).trim();
    const [keyword, id, colour, x, y] = fields(line);
    if (keyword === "VARIATION") {
      stack.push([record.tail, variation]);
      variation = true;
    } else if (keyword === "VARIATIONEND") {
      if (stack.length === 0) throw new Error(MSG_UGI_VARIATION);
      [record.tail, variation] = stack.pop();
    } else if (keyword === "NODE") {
      const code = numberOf(colour);
      if (code === 0) {
        nodes.set(commentKey(id), record.tail);
      } else if (code === 1 || code === 2) {
        const column = numberOf(x);
        const row = numberOf(y);
        const [px, py] = column > n && row > n ? [-1, -1] : at(column - 1, row - 1);
        const node = record.move(code === 1 ? "B" : "W", px, py, record.tail);
        if (variation) flagged.add(node);
        variation = false;
        nodes.set(commentKey(id), node);
      } else {
        throw new Error(MSG_UGI_COLOUR);
      }
    } else {
      throw new Error(MSG_UGI_KEYWORD + keyword);
    }
  }
  if (stack.length > 0) throw new Error(MSG_UGI_OPEN);
  orderVariations(record.root, flagged);
}

/** The comment lines: each ".Comment,ID" starts the comment of the node with that id. */
function readComments(comments, nodes) {
  let target;
  let body = null;
  const flush = () => {
    if (target && body !== null && body.length > 0) target.props.C = [body.join("\n").trim()];
  };
  for (const raw of comments) {
    const trimmed = raw.trim();
    if (trimmed.startsWith(".Comment,")) {
      flush();
      target = nodes.get(commentKey(trimmed.split(",")[1]));
      body = [];
    } else if (body !== null) {
      body.push(raw);
    }
  }
  flush();
}

export function convertUgf(lines, limits) {
  const { header, data, review, comments } = sections(lines);
  if (header.has("redirecturl") && data.length === 0 && review.length === 0) throw new Error(MSG_UGI_REDIRECT);
  if (header.has("crypt") && !header.get("crypt").startsWith("0,")) throw new Error(MSG_UGF_CRYPT);

  const n = header.has("size") ? boardSize(header.get("size")) : 19;
  const type = (header.get("coordinatetype") ?? "IGS").toUpperCase();
  if (type !== "IGS" && type !== "UGF") throw new Error(MSG_UGF_COORDINATES);
  const fromBottom = type === "IGS";
  const record = recordBuilder(n, limits);
  const { root } = record;
  // Point (x, y) with row 0 at the top, from a column and a row counted in the file's own way.
  const at = (x, y) => [x, fromBottom ? n - 1 - y : y];

  readHeader(record, header);
  const nodes = new Map([["1", root]]);
  readData(record, lines, data, review.length > 0, at, nodes);
  if (review.length > 0) readReview(record, lines, review, at, nodes);
  readComments(comments, nodes);

  if (root.props.HA) root.props.PL = ["W"];
  return record.finish();
}
