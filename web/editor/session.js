// Replaying the displayed line, History entries, whole-tree validation and the irregular-move policy.
import { GoRules } from "../core/rules.js";
import { GoSgf } from "../core/sgf.js";
import { S, el } from "./state.js";

const MOVE_KEYS = ["B", "W"];

export function first(props, key) {
  const list = props[key];
  return Array.isArray(list) && list.length ? list[0] : undefined;
}

export function moveOf(node) {
  if (node.props.B) return { key: "B", color: GoRules.BLACK, value: node.props.B[0] ?? "" };
  if (node.props.W) return { key: "W", color: GoRules.WHITE, value: node.props.W[0] ?? "" };
  return null;
}

export function isMoveNode(node) {
  return Boolean(node.props.B || node.props.W);
}

function marked(props) {
  return Boolean(props.XVNPENDING || props.XVNFORCE);
}

/** Applies a move Node that the user accepted (or must still confirm) with the irregular-move rules. */
export function forceNode(position, props) {
  const hasB = Boolean(props.B), hasW = Boolean(props.W);
  if (hasB === hasW || props.AB || props.AW || props.AE) throw new Error("着手データが正しくありません。");
  const key = hasB ? "B" : "W";
  const values = props[key];
  if (!Array.isArray(values) || values.length !== 1) throw new Error("着手データが正しくありません。");
  const point = GoRules.coordinate(values[0], position.size, true);
  const next = GoRules.forcePlay(position, point, key === "B" ? GoRules.BLACK : GoRules.WHITE);
  if (props.PL) {
    const pl = props.PL[0];
    if (pl !== "B" && pl !== "W") throw new Error("手番指定が正しくありません。");
    next.turn = pl === "B" ? GoRules.BLACK : GoRules.WHITE;
  }
  return next;
}

/** Applies one Node strictly, falling back to the irregular-move rules for marked Nodes. */
export function applied(position, props, isRoot = false) {
  try {
    return GoRules.apply(position, props, isRoot);
  } catch (error) {
    if (marked(props)) return forceNode(position, props);
    throw error;
  }
}

function numberMap(previous, node, position, before) {
  const size = position.size;
  const map = previous.slice();
  for (const key of ["AE", "AB", "AW"]) {
    if (!node.props[key]) continue;
    for (const p of GoRules.expanded(node.props[key], size)) map[p] = 0;
  }
  const board = position.board;
  for (let p = 0; p < map.length; p++) if (board[p] === 0) map[p] = 0;
  if (position.move > before.move && position.last && position.last.point !== null && position.last.point !== undefined) {
    map[position.last.point] = position.move;
  }
  return map;
}

/**
 * Replays the displayed line from the root (or, with `keep`, from the first `keep` steps, which the
 * caller guarantees to be unchanged) into `route`, `frames`, `numberFrames` and `issues`.
 */
export function rebuild(keep = 0) {
  let route, frames, numberFrames, issues, node, position, numbers;
  keep = Math.min(keep, S.route.length);
  if (keep > 0) {
    route = S.route.slice(0, keep);
    frames = S.frames.slice(0, keep);
    numberFrames = S.numberFrames.slice(0, keep);
    issues = S.issues.slice(0, keep);
    position = frames[keep - 1];
    numbers = numberFrames[keep - 1];
    node = nextOnLine(route[keep - 1]);
  } else {
    route = []; frames = []; numberFrames = []; issues = [];
    position = GoRules.position(S.size);
    numbers = new Uint16Array(S.size * S.size);
    node = S.root;
  }
  while (node) {
    const isRoot = node === S.root;
    let next, issue = "";
    try {
      next = GoRules.apply(position, node.props, isRoot);
    } catch (error) {
      next = applied(position, node.props, isRoot);
      if (!node.props.XVNFORCE) issue = error.message;
    }
    numbers = numberMap(numbers, node, next, position);
    route.push(node); frames.push(next); numberFrames.push(numbers); issues.push(issue);
    position = next;
    node = nextOnLine(node);
  }
  S.route = route; S.frames = frames; S.numberFrames = numberFrames; S.issues = issues;
  S.index = Math.max(0, Math.min(S.index, route.length - 1));
}

function nextOnLine(node) {
  if (!node.children.length) return null;
  const choice = S.choices.get(node) ?? 0;
  return node.children[choice] ?? null;
}

/** Calls `action(node, ordinal)` for every Node in pre-order, children in order. */
export function visitTree(action, root = S.root) {
  const stack = [root];
  let ordinal = 0;
  while (stack.length) {
    const node = stack.pop();
    action(node, ordinal++);
    for (let i = node.children.length - 1; i >= 0; i--) stack.push(node.children[i]);
  }
}

export function countNodes(root = S.root) {
  let count = 0;
  visitTree(() => { count++; }, root);
  return count;
}

export function snapshot() {
  const selected = [];
  visitTree((node, ordinal) => {
    const choice = S.choices.get(node);
    if (choice) selected.push([ordinal, choice]);
  });
  return {
    sgf: GoSgf.write(S.root),
    selected,
    index: S.index,
    size: S.size,
    name: S.originalName,
    dirty: S.dirty,
    serial: S.serial,
  };
}

/** Makes a History entry the present state (without redrawing; refresh.js `restore` also redraws). */
export function restoreState(entry) {
  const parsed = GoSgf.parse(entry.sgf);
  S.root = parsed.root;
  S.size = parsed.size;
  S.originalName = entry.name ?? "rove.sgf";
  S.dirty = Boolean(entry.dirty);
  S.serial = Number.isInteger(entry.serial) && entry.serial > 0 ? entry.serial : 1;
  S.index = Number.isInteger(entry.index) ? entry.index : 0;
  S.choices = new WeakMap();
  const wanted = new Map(entry.selected || []);
  visitTree((node, ordinal) => {
    const choice = wanted.get(ordinal);
    if (choice) S.choices.set(node, choice);
  });
  S.commentTarget = null;
  S.infoTarget = null;
  rebuild();
}

/** Replays every Node of a whole tree; raises the first rule failure with its move number. */
export function validate(root, size) {
  const stack = [[root, GoRules.position(size)]];
  while (stack.length) {
    const [node, parent] = stack.pop();
    let position;
    try {
      if (node !== root && node.props.SZ) throw new Error("途中で盤の大きさを変更するSGFには対応していません。");
      position = applied(parent, node.props, node === root);
    } catch (error) {
      throw new Error(`${parent.move + 1}手付近：${error.message}`);
    }
    for (let i = node.children.length - 1; i >= 0; i--) stack.push([node.children[i], position]);
  }
}

/** Replays re-attached subtrees from `position`; answers the Nodes that need the user's confirmation. */
export function prepareContinuation(subtrees, position) {
  const result = [];
  const stack = [];
  for (let i = subtrees.length - 1; i >= 0; i--) stack.push([subtrees[i], position]);
  while (stack.length) {
    const [node, parent] = stack.pop();
    let next;
    try {
      next = GoRules.apply(parent, node.props, false);
    } catch {
      next = forceNode(parent, node.props);
      if (!node.props.XVNFORCE) result.push(node);
    }
    for (let i = node.children.length - 1; i >= 0; i--) stack.push([node.children[i], next]);
  }
  return result;
}

export function currentKomi(root = S.root) {
  const km = first(root.props, "KM");
  if (typeof km === "string" && km.trim() !== "") {
    const value = Number(km.trim());
    if (Number.isFinite(value)) return value;
  }
  const haText = first(root.props, "HA");
  const ha = typeof haText === "string" && haText.trim() !== "" ? Number(haText.trim()) : NaN;
  return Number.isFinite(ha) && ha >= 2 ? 0.5 : 0;
}

export function activeVariation() {
  for (let step = S.route.length - 1; step >= 0; step--) {
    const node = S.route[step];
    const choice = S.choices.get(node) ?? 0;
    if (choice > 0 && choice < node.children.length) return { parent: node, choice, depth: step };
  }
  return null;
}

export function report(text, error = false) {
  const line = el("message");
  if (!line) return;
  line.textContent = text ?? "";
  line.hidden = !error;
  line.classList.toggle("error", Boolean(error));
  line.classList.remove("notice");
}

const NOTICE_MS = 15000;
let noticeTimer = null;

/**
 * A report the user must see without it being an error. It floats over the page (the board keeps
 * its size) until the next report, or for 15 seconds.
 */
export function announce(text) {
  report(text);
  const line = el("message");
  if (!line) return;
  line.hidden = false;
  line.classList.add("notice");
  clearTimeout(noticeTimer);
  noticeTimer = setTimeout(() => {
    if (line.classList.contains("notice") && line.textContent === text) line.hidden = true;
  }, NOTICE_MS);
}

/**
 * Reports a finished save of `what` ("SGFファイル", "画像"…) naming the file; a cancelled save
 * reports nothing. A browser download names the file it offered, whose place the browser decides.
 */
export function reportSaved(outcome, what) {
  if (!outcome?.saved) return;
  announce(outcome.downloaded
    ? `${outcome.name} をダウンロードしました。保存先はブラウザーの設定に従います。`
    : `${what}を保存しました：${outcome.name}`);
}

export function shownPosition() {
  return S.frames[S.index];
}

export function lastStep() {
  return S.route.length - 1;
}

export function moveAt(step) {
  return S.frames[step]?.move ?? 0;
}

export { MOVE_KEYS };
