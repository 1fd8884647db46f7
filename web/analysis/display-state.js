// The analysis display's shared state, the links the page's start-up hands it, its elements and the
// small helpers its parts use (display-settings.js: the settings; display-position.js: the shown
// position's values; display-progress.js: the progress of a run; display-candidates.js: the
// candidate table and marks; display-preview.js: previewing and playing a candidate;
// display-graph.js and display-ranking.js: the whole-game graph and the worst-move ranking).
import { RoveAnalysis } from "./records.js";
import * as T from "./display-texts.js";

export const st = {
  settings: { ...T.DEFAULT_SETTINGS },
  snapshot: null, // the editor's snapshot, kept until the position, record or view changes
  position: null, // {key, next} of positionAt for the snapshot
  selected: 0,
  preview: null, // {key, rank, item}
  shown: null, // {snapshot, item, moves} of the drawn candidates
};

/** The controller ({view, showStatus}), the editor's bridge object, and whether a match holds the page. */
export const links = { control: null, editor: null, matchLocked: () => false };

/** The display's elements, filled in as its sections are built. */
export const ui = {};

/** The candidate overlay over the board, made when the display is wired. */
export const parts = { overlay: null };

export const editor = () => links.editor;

/** The controller's snapshot of its state, or null without a controller. */
export function readView() {
  try {
    return links.control?.view?.() ?? null;
  } catch {
    return null;
  }
}

export function make(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

export function select(id, options, value, label) {
  const wrap = make("label", "ad-field", label);
  const element = make("select");
  element.id = id;
  for (const [v, text] of options) {
    const option = make("option", "", text);
    option.value = String(v);
    element.append(option);
  }
  element.value = String(value);
  wrap.append(element);
  return { wrap, element };
}

// ---- State of the page ----

export function matchHolds() {
  return links.matchLocked() || document.documentElement.classList.contains("match-running");
}

export function editing() {
  return document.documentElement.classList.contains("editing-mode");
}

export function dialogOpen() {
  return Boolean(document.querySelector("dialog[open]"));
}

export function snapshotKey(snap) {
  return snap ? `${snap.index}|${snap.path.join(".")}|${snap.sgf}` : "";
}

export function currentSnapshot() {
  if (!st.snapshot) {
    try {
      st.snapshot = editor()?.peekAnalysisSnapshot?.() ?? null;
    } catch {
      st.snapshot = null;
    }
  }
  return st.snapshot;
}

export function nextMove(snap) {
  const key = snapshotKey(snap);
  if (st.position?.key !== key) {
    let next = null, turn = null;
    try {
      const at = RoveAnalysis.positionAt(snap);
      next = at.next;
      turn = at.state.turn;
    } catch { /* a record the analysis cannot read has no next move */ }
    st.position = { key, next, turn };
  }
  return st.position;
}

export function showStatus(text) {
  const owner = links.control;
  if (typeof owner?.showStatus === "function") owner.showStatus(text);
  else if (ui.status) {
    ui.status.textContent = text;
    ui.status.hidden = !text;
  }
}

/** The result item shown for the editor's position, or null. */
export function shownItem(view, snap) {
  if (!view || !view.matches || !snap || !(view.results instanceof Map)) return null;
  const item = view.results.get(snap.index);
  return item?.result?.rootInfo ? item : null;
}

/** Goes to the position after the move at `index` of the analysed record (the graph's and the ranking's choice). */
export function goTo(index) {
  const view = readView();
  if (!view?.context || !view.matches) {
    showStatus(T.MSG_OTHER_RECORD);
    return;
  }
  try {
    editor().analysisAt(index, view.context.snapshot.sgf);
  } catch (error) {
    showStatus(error.message);
  }
}
