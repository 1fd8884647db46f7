// Record transforms used when saving: the emptiness test, the reduction to the main line and the
// orientation transform that makes a saved record look as the board is displayed. Trees are walked
// with explicit stacks (a main line may hold 20,000 nodes) and inputs are never changed.
import { GoSgf } from "../core/sgf.js";

const MARKUP = ["AB", "AW", "TR", "SQ", "CR", "MA", "LB", "SL", "DD", "AR", "LN", "TB", "TW"];
const POINT_LISTS = new Set(["AB", "AW", "AE", "TR", "SQ", "CR", "MA", "SL", "DD", "VW", "TB", "TW", "XVNTEXT"]);
const COMMENTS = new Set(["C", "GC", "N"]);

function holdsRecord(props) {
  if (props.B !== undefined || props.W !== undefined) return true;
  for (const key of MARKUP) {
    const list = props[key];
    if (list && list.some((value) => value !== "")) return true;
  }
  return false;
}

/** Whether the tree (or, with `main`, its main line) has a move, a setup stone or markup. */
export function hasRecord(tree, main = false) {
  if (!tree) return false;
  if (main) {
    for (let node = tree; node; node = node.children[0]) if (holdsRecord(node.props)) return true;
    return false;
  }
  const work = [tree];
  while (work.length > 0) {
    const node = work.pop();
    if (holdsRecord(node.props)) return true;
    for (let i = node.children.length - 1; i >= 0; i--) work.push(node.children[i]);
  }
  return false;
}

function copyProps(props, skip = null) {
  const out = {};
  for (const key of Object.keys(props)) {
    if (skip && skip.has(key)) continue;
    out[key] = props[key].slice();
  }
  return out;
}

/** A new tree of the main line only; `clean` also leaves out C, GC and N. The root declares UTF-8. */
export function mainOnly(tree, clean = false) {
  const skip = clean ? COMMENTS : null;
  const root = GoSgf.node(copyProps(tree.props, skip));
  let tail = root;
  for (let node = tree.children[0]; node; node = node.children[0]) {
    const copy = GoSgf.node(copyProps(node.props, skip));
    tail.children.push(copy);
    tail = copy;
  }
  root.props.CA = ["UTF-8"];
  return root;
}

const LETTERS = "abcdefghijklmnopqrs";

/** [column, row] of an SGF point inside a board of size n, or null. */
function decodePoint(value, n) {
  if (typeof value !== "string" || value.length !== 2) return null;
  const c = LETTERS.indexOf(value[0]);
  const r = LETTERS.indexOf(value[1]);
  if (c < 0 || r < 0 || c >= n || r >= n) return null;
  return [c, r];
}

/** Maps one point into the displayed orientation: mirror first, then clockwise quarter turns. */
export function orient(c, r, n, turns, mirror) {
  if (mirror) c = n - 1 - c;
  for (let i = 0; i < turns; i++) [c, r] = [n - 1 - r, c];
  return [c, r];
}

/**
 * A value transformer for board size n. Points outside the board, the empty pass value, "tt" and
 * any other text stay as they are.
 */
function pointMapper(n, turns, mirror) {
  const point = (value) => {
    const p = decodePoint(value, n);
    if (!p) return value;
    const [c, r] = orient(p[0], p[1], n, turns, mirror);
    return LETTERS[c] + LETTERS[r];
  };
  const pointOrRectangle = (value) => {
    const parts = typeof value === "string" ? value.split(":") : [];
    if (parts.length !== 2) return point(value);
    const a = decodePoint(parts[0], n);
    const b = decodePoint(parts[1], n);
    if (!a || !b) return value;
    const [c1, r1] = orient(a[0], a[1], n, turns, mirror);
    const [c2, r2] = orient(b[0], b[1], n, turns, mirror);
    return LETTERS[Math.min(c1, c2)] + LETTERS[Math.min(r1, r2)] + ":" +
      LETTERS[Math.max(c1, c2)] + LETTERS[Math.max(r1, r2)];
  };
  const label = (value) => {
    const at = typeof value === "string" ? value.indexOf(":") : -1;
    return at < 0 ? value : point(value.slice(0, at)) + value.slice(at);
  };
  const line = (value) => (typeof value === "string" ? value.split(":").map(point).join(":") : value);
  return (key, value) => {
    if (key === "B" || key === "W") return point(value);
    if (key === "LB") return label(value);
    if (key === "AR" || key === "LN") return line(value);
    if (POINT_LISTS.has(key)) return pointOrRectangle(value);
    return value;
  };
}

/** A new tree with every point-valued property mapped to the displayed orientation. */
export function rotated(tree, size, turns = 0, mirror = false) {
  const quarter = ((Math.trunc(Number(turns) || 0) % 4) + 4) % 4;
  const map = pointMapper(size, quarter, Boolean(mirror));
  const copy = (node) => {
    const props = {};
    for (const key of Object.keys(node.props)) props[key] = node.props[key].map((value) => map(key, value));
    return GoSgf.node(props);
  };
  const root = copy(tree);
  const work = [[tree, root]];
  while (work.length > 0) {
    const [from, to] = work.pop();
    for (const child of from.children) {
      const made = copy(child);
      to.children.push(made);
      work.push([child, made]);
    }
  }
  return root;
}
