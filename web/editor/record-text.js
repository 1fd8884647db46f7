// The record as it is written for saving: CA "UTF-8" and the effective komi, the open record unchanged;
// and that text turned and mirrored as the board is shown.
import { S } from "./state.js";
import { currentKomi } from "./session.js";
import { serializedText, exportText } from "./record-rules.js";

// The saved form written by the last redraw, and one a change has just written (a new record's size
// check, an edit's) for the redraw that follows it, so that one record change writes the record once.
let shown = { root: null, text: null };
let ahead = { root: null, text: null };

/** The saved form of the open record, written now (saving and comparisons use this). */
export function serialized() {
  return serializedText(S.root, currentKomi());
}

/**
 * Hands the saved form of `root` just written after its last change to the redraw that follows in
 * the same task; a text not taken by then is dropped, so it never outlives the change it belongs to.
 */
export function keepSerialized(root, text) {
  const handed = { root, text };
  ahead = handed;
  queueMicrotask(() => {
    if (ahead === handed) ahead = { root: null, text: null };
  });
}

/** The redraw's saved form: the one handed for the open record, or written now. */
export function redrawnSerialized() {
  const text = ahead.root === S.root ? ahead.text : serialized();
  ahead = { root: null, text: null };
  shown = { root: S.root, text };
  return text;
}

/**
 * The saved form of the record as the page shows it: what the last redraw wrote (every change is
 * followed by a redraw), written now only for a record not yet drawn.
 */
export function shownSerialized() {
  if (shown.root === S.root) return shown.text;
  if (ahead.root === S.root) return ahead.text;
  return serialized();
}

export function exportSgf() {
  return exportText(serialized(), S.size, S.boardRotation, S.boardMirror);
}
