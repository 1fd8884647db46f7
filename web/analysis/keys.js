// Position keys and record identity: what ties an analysis result to the position it was made for.
// A key covers the size, the komi and every node from the root to the position, reduced to the
// properties that change what the engine sees; markup, labels, comments and names are left out.
// No DOM access, so the module also loads in Node.
import { GoRules } from "../core/rules.js";
import { GoSgf } from "../core/sgf.js";

export const MSG_PATH = "変化の経路が不正です";
export const MSG_REGION_PATH = "領域の局面が不正です";
export const MSG_REGION = "網掛けの解析領域が不正です。対象部分全体を網掛けしてください。";

// Properties that do not change the position: dimming, markup, labels, comments, node names, and
// the list of free-text labels (written together with LB, so it is markup too).
const IGNORED = new Set(["DD", "TR", "SQ", "CR", "MA", "LB", "C", "N", "XVNTEXT"]);

export function propList(props, key) {
  const list = props instanceof Map ? props.get(key) : props[key];
  return Array.isArray(list) && list.length > 0 ? list : null;
}

/** The node's properties without those that leave the position unchanged, in their order. */
export function analysisProps(node) {
  const out = {};
  const props = node.props;
  const entries = props instanceof Map ? props.entries() : Object.entries(props);
  for (const [key, list] of entries) {
    if (!IGNORED.has(key)) out[key] = list;
  }
  return out;
}

/** Follows `path` from the root for `steps` entries; `message` when an entry names no child. */
export function lineNodes(root, path, steps, message) {
  const nodes = [root];
  let node = root;
  for (let i = 0; i < steps; i++) {
    const place = path[i];
    const child = Number.isInteger(place) && place >= 0 ? node.children[place] : undefined;
    if (!child) throw new Error(message);
    nodes.push(child);
    node = child;
  }
  return nodes;
}

function pathOf(snapshot) {
  return Array.isArray(snapshot.path) ? snapshot.path : [];
}

/** The start of every key (size and komi), and each node's analysis properties as JSON text. */
function keyParts(snapshot) {
  const { root } = GoSgf.parse(snapshot.sgf);
  const path = pathOf(snapshot);
  const nodes = lineNodes(root, path, path.length, MSG_PATH);
  const head = "[" + JSON.stringify(snapshot.size) + "," + JSON.stringify(snapshot.komi) + ",[";
  return { head, texts: nodes.map((node) => JSON.stringify(analysisProps(node))) };
}

/**
 * One key per position of the line, the root first: the text of
 * JSON.stringify([size, komi, [props of node 0, …, props of node i]]).
 */
export function positionKeys(snapshot) {
  const { head, texts } = keyParts(snapshot);
  const keys = new Array(texts.length);
  let body = "";
  for (let i = 0; i < texts.length; i++) {
    body += (i ? "," : "") + texts[i];
    keys[i] = head + body + "]]";
  }
  return keys;
}

/** The whole tree reduced to analysis properties, written as SGF (no recursion: deep lines). */
function reducedText(root) {
  const copy = GoSgf.node(analysisProps(root));
  const work = [[root, copy]];
  while (work.length > 0) {
    const [from, to] = work.pop();
    for (const child of from.children) {
      const made = GoSgf.node(analysisProps(child));
      to.children.push(made);
      work.push([child, made]);
    }
  }
  return GoSgf.write(copy);
}

/** Same text for two snapshots that show the same line of the same record under the same komi. */
export function identity(snapshot) {
  const { root } = GoSgf.parse(snapshot.sgf);
  return JSON.stringify([reducedText(root), pathOf(snapshot), snapshot.size, snapshot.komi]);
}

function entriesOf(results) {
  if (results instanceof Map) return [...results.entries()];
  return Object.entries(results ?? {});
}

/**
 * Moves results to the positions of `next` that have the same key as in `previous`; results of
 * positions that are no longer on the line are dropped. Returns the same kind of map as given.
 */
export function rebaseResults(previous, next, results) {
  // A key holds its position's whole line from the root, so two keys are equal exactly when size,
  // komi and every node up to the position are: the matching positions are the common start of
  // the two lines, each at the same number. Comparing node by node spares building the long keys.
  const before = keyParts(previous);
  const after = keyParts(next);
  let common = 0;
  if (before.head === after.head) {
    const limit = Math.min(before.texts.length, after.texts.length);
    while (common < limit && before.texts[common] === after.texts[common]) common++;
  }
  const asMap = results instanceof Map;
  const out = asMap ? new Map() : {};
  for (const [index, item] of entriesOf(results)) {
    const i = Number(index);
    if (!item || !Number.isInteger(i) || i < 0 || i >= common) continue;
    const moved = { ...item, index: i };
    if (asMap) out.set(i, moved);
    else out[i] = moved;
  }
  return asMap ? new Map([...out.entries()].sort((a, b) => a[0] - b[0])) : out;
}

/**
 * Short stand-ins for position keys: a table gives each key a number, equal exactly when the keys
 * are equal. It interns every (position before, node) pair once, so naming the positions of a line
 * of n nodes costs n look-ups instead of n keys of growing length. The numbers live as long as the
 * table; they are never written anywhere.
 */
export function keyTable() {
  const numbers = new Map();
  const intern = (text) => {
    let n = numbers.get(text);
    if (n === undefined) {
      n = numbers.size + 1;
      numbers.set(text, n);
    }
    return n;
  };
  const start = (size, komi) => intern("[" + JSON.stringify(size) + "," + JSON.stringify(komi) + ",[");
  const step = (before, node) => intern(before + "\u0000" + JSON.stringify(analysisProps(node)));
  return {
    /** One number per position of the snapshot's line, the root first (as `positionKeys`). */
    line(snapshot) {
      const { root } = GoSgf.parse(snapshot.sgf);
      const path = pathOf(snapshot);
      let n = start(snapshot.size, snapshot.komi);
      return lineNodes(root, path, path.length, MSG_PATH).map((node) => (n = step(n, node)));
    },
    /** The numbers of every position the snapshot's record holds, on any line. */
    tree(snapshot) {
      const { root } = GoSgf.parse(snapshot.sgf);
      const out = new Set();
      const work = [[start(snapshot.size, snapshot.komi), root]];
      while (work.length > 0) {
        const [before, node] = work.pop();
        const n = step(before, node);
        out.add(n);
        for (const child of node.children) work.push([n, child]);
      }
      return out;
    },
  };
}

export function effectiveRules(text) {
  const lower = String(text ?? "").toLowerCase();
  if (lower.includes("japan") || lower.includes("日本")) return "japanese";
  if (lower.includes("chinese") || lower.includes("中国")) return "chinese";
  return null;
}

/** The points of the last DD on the way from the root to the current position, sorted. */
export function regionPoints(snapshot) {
  const { root, size } = GoSgf.parse(snapshot.sgf);
  const path = pathOf(snapshot);
  const steps = Math.min(Number.isInteger(snapshot.index) ? snapshot.index : 0, path.length);
  const nodes = lineNodes(root, path, Math.max(0, steps), MSG_REGION_PATH);
  let dd = null;
  for (const node of nodes) {
    const list = propList(node.props, "DD");
    if (list) dd = list;
  }
  if (!dd) return [];
  // DD[] clears the dimming: an empty value names no point.
  const points = GoRules.expanded(dd.filter((v) => v !== ""), size);
  return [...new Set(points)].sort((a, b) => a - b);
}

export function validateRegion(list, size) {
  const n = size * size;
  if (!Array.isArray(list) || list.length === 0 || list.length > n) throw new Error(MSG_REGION);
  const seen = new Set();
  for (const p of list) {
    if (!Number.isInteger(p) || p < 0 || p >= n || seen.has(p)) throw new Error(MSG_REGION);
    seen.add(p);
  }
  return list;
}
