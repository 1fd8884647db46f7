// Board tools: setup stones, marks, shaded areas, labels and the eraser, by click or by drag stroke.
import { GoRules } from "../core/rules.js";
import { GoSgf } from "../core/sgf.js";
import { S } from "./state.js";
import { snapshot, report } from "./session.js";
import { transaction, remember, canLeave, canLeaveSync } from "./history.js";
import { refresh, restore } from "./refresh.js";
import { DRAG_TOOLS, LABEL_LIMIT, showTool } from "./tool-view.js";
import { matchLocked } from "./match-gate.js";

export { DRAG_TOOLS, LABEL_LIMIT };

export const MARKER_KEYS = ["TR", "SQ", "CR", "MA", "LB", "DD"];
const STONE_KEYS = ["AB", "AW", "AE"];
const MARK_TOOLS = new Set(["TR", "SQ", "CR", "MA", "DD"]);
const LABEL_TOOLS = new Set(["upper", "lower", "number", "label"]);
const MESSAGE = "盤上の編集を反映しました。";
const EMPTY_LABEL = "配置する文字を入力してください。";

/** Points of one markup value, or null when the value cannot be expanded (malformed, reversed, empty). */
function pointsOf(value, size) {
  try {
    return GoRules.expanded([value], size);
  } catch {
    return null;
  }
}

/**
 * Removes a Point from the listed properties of a property map. Each value is handled on its own: a
 * value that cannot be expanded or does not cover the point stays as it is; a rectangle that covers it
 * is replaced by its remaining points. A property left empty is removed.
 */
export function removeAt(props, point, keys, size) {
  const coordinate = GoRules.encode(point, size);
  if (keys.includes("LB") && Array.isArray(props.XVNTEXT)) {
    props.XVNTEXT = props.XVNTEXT.filter((value) => value !== coordinate);
    if (!props.XVNTEXT.length) delete props.XVNTEXT;
  }
  for (const key of keys) {
    const values = props[key];
    if (!Array.isArray(values)) continue;
    const kept = [];
    for (const value of values) {
      if (key === "LB") {
        const colon = value.indexOf(":");
        if (colon < 0 || value.slice(0, colon) !== coordinate) kept.push(value);
        continue;
      }
      const points = pointsOf(value, size);
      if (!points || !points.includes(point)) {
        kept.push(value);
        continue;
      }
      for (const other of points) if (other !== point) kept.push(GoRules.encode(other, size));
    }
    if (kept.length) props[key] = kept;
    else delete props[key];
  }
}

/** Whether a property (other than LB) marks a Point; values that cannot be expanded mark nothing. */
export function marks(props, key, point, size) {
  return (props[key] ?? []).some((value) => pointsOf(value, size)?.includes(point) ?? false);
}

/** Text a label tool writes for the counter `serial`, or for `label` the typed text. */
export function labelText(tool, serial, typed) {
  if (tool === "label") return typed;
  if (tool === "number") return String(serial);
  const base = tool === "upper" ? 65 : 97;
  return String.fromCharCode(base + ((serial - 1) % 26));
}

function add(props, key, value) {
  if (!Array.isArray(props[key])) props[key] = [];
  if (!props[key].includes(value)) props[key].push(value);
}

/** Puts a new empty Node after a move Node so that setup stones never share a Node with a move. */
function setupTarget() {
  const node = S.route[S.index];
  if (!node.props.B && !node.props.W) return node;
  const inserted = GoSgf.node({});
  inserted.children = node.children;
  node.children = [inserted];
  const choice = S.choices.get(node);
  if (choice) S.choices.set(inserted, choice);
  S.choices.delete(node);
  S.index += 1;
  return inserted;
}

/** Changes the shown Node's property map for one tool action at a Point (inside a transaction). */
function edit(point, tool) {
  const size = S.size;
  const coordinate = GoRules.encode(point, size);
  if (STONE_KEYS.includes(tool)) {
    const target = setupTarget();
    // The same kind again keeps the stone where it is written (no toggle, no needless rewrite).
    if (marks(target.props, tool, point, size)) {
      removeAt(target.props, point, STONE_KEYS.filter((key) => key !== tool), size);
      return;
    }
    removeAt(target.props, point, STONE_KEYS, size);
    add(target.props, tool, coordinate);
    return;
  }
  const props = S.route[S.index].props;
  if (tool === "clear") {
    removeAt(props, point, [...MARKER_KEYS, "AB", "AW"], size);
    return;
  }
  if (LABEL_TOOLS.has(tool)) {
    const typed = (globalThis.document?.getElementById("label-text")?.value ?? "").slice(0, LABEL_LIMIT);
    const text = labelText(tool, S.serial, typed);
    if (text === "") throw new Error(EMPTY_LABEL);
    removeAt(props, point, MARKER_KEYS, size);
    add(props, "LB", `${coordinate}:${text}`);
    if (tool === "label") add(props, "XVNTEXT", coordinate);
    else S.serial += 1;
    return;
  }
  if (MARK_TOOLS.has(tool)) {
    const had = marks(props, tool, point, size);
    removeAt(props, point, MARKER_KEYS, size);
    if (!had) add(props, tool, coordinate);
  }
}

function refused() {
  return !S.editing || Boolean(S.insertion) || S.scoring || S.exporting || S.tool === "play";
}

/** One tool action at a Point as its own transaction with the rule test. */
function annotateNow(point) {
  if (refused()) return false;
  const tool = S.tool;
  return transaction(() => edit(point, tool), MESSAGE, true);
}

/** One tool action at a Point of the shown Node (a board click or Enter on the focused board). */
export async function annotate(point) {
  if (refused()) return false;
  if (!(await canLeave())) return false;
  return annotateNow(point);
}

// ---- Drag strokes ----

let stroke = null;

export function strokeRunning() {
  return stroke !== null;
}

/** Points from one record point to another in max(|dx|, |dy|) equal steps, the start left out. */
export function walk(from, to, size) {
  const x1 = from % size, y1 = (from - x1) / size;
  const x2 = to % size, y2 = (to - x2) / size;
  const n = Math.max(Math.abs(x2 - x1), Math.abs(y2 - y1));
  const points = [];
  for (let k = 1; k <= n; k++) {
    const x = Math.floor(x1 + ((x2 - x1) * k) / n + 0.5);
    const y = Math.floor(y1 + ((y2 - y1) * k) / n + 0.5);
    points.push(y * size + x);
  }
  return points;
}

/**
 * Starts a stroke at a Point. Answers "started", "blocked" when typed text that was not applied refuses
 * it (reported at once by the check that never waits: the press may not wait for a question), or false
 * when the press is not the tools' (the click that follows then takes its ordinary way).
 */
export function pressStroke(point, pointer) {
  if (stroke || refused() || !DRAG_TOOLS.has(S.tool) || point === null) return false;
  if (matchLocked()) return false;
  if (!canLeaveSync()) return "blocked";
  stroke = { before: snapshot(), visited: new Set([point]), last: point, pointer };
  S.strokeActive = true;
  annotateNow(point);
  return "started";
}

/** The pointer moved to a Point (null: outside the grid, ignored). */
export function moveStroke(point, pointer) {
  if (!stroke || pointer !== stroke.pointer || point === null) return;
  for (const next of walk(stroke.last, point, S.size)) {
    if (!stroke || stroke.visited.has(next)) continue;
    stroke.visited.add(next);
    annotateNow(next);
  }
  if (stroke) stroke.last = point;
}

/** Ends the running stroke: kept as one undo step, or (`cancel`) undone as a whole. */
export function endStroke(cancel = false) {
  if (!stroke) return false;
  const { before } = stroke;
  stroke = null;
  S.strokeActive = false;
  if (cancel) {
    restore(before);
    return true;
  }
  if (snapshot().sgf !== before.sgf) remember(before);
  refresh();
  return true;
}

export function strokePointer() {
  return stroke?.pointer ?? null;
}

/** Sets the tool: resets the label counter; the page's controls follow through `onToolChange`. */
export function setTool(tool) {
  S.tool = tool;
  S.serial = 1;
  showTool(tool);
  report(tool === "play" ? "通常の着手に戻りました。" : "盤上の交点を押して編集してください。");
}

