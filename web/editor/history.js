// Transactions, the undo history, and the leave-checks that protect typed but unapplied text.
import { GoSgf } from "../core/sgf.js";
import { S } from "./state.js";
import { snapshot, restoreState, validate, rebuild, report, currentKomi } from "./session.js";
import { checkSavedForm } from "./record-rules.js";
import { keepSerialized } from "./record-text.js";
import { refresh, restore } from "./refresh.js";
import { commentField, infoInputs, syncEditors } from "./text-fields.js";
import { resetTools } from "./tool-view.js";
import { confirmDialog } from "./dialogs.js";

export const HISTORY_LIMIT = 60;
export const HISTORY_BYTES = 12 * 1024 * 1024;

/** Game-information fields: property, label, maximum length (0 for the komi number field). */
export const INFO_FIELDS = [
  ["PB", "黒番", 200], ["PW", "白番", 200], ["GN", "対局名", 200], ["EV", "大会", 200],
  ["DT", "日付", 80], ["RE", "結果", 80], ["KM", "コミ（白への加点）", 0], ["RU", "ルール名", 80],
];

/** Runs one edit as a unit; a failure restores the state taken before it. */
export function transaction(action, message, ruleTest = false) {
  if (S.scoring || !S.editing || S.insertion) return false;
  const before = snapshot();
  try {
    action();
    const text = GoSgf.write(S.root);
    GoSgf.parse(text);
    keepSerialized(S.root, checkSavedForm(S.root, currentKomi()));
    if (ruleTest) validate(S.root, S.size);
    rebuild();
    if (text !== before.sgf) {
      if (S.strokeActive) S.dirty = true;
      else remember(before);
    }
    refresh();
    if (message) report(message);
    return true;
  } catch (error) {
    try {
      restore(before);
    } finally {
      report(`編集を反映できませんでした：${error?.message ?? error}`, true);
    }
    return false;
  }
}

export function remember(before) {
  S.undoStack.push(before);
  S.redoStack = [];
  trimHistory();
  S.dirty = true;
}

/** Keeps at most 60 entries per stack and 12 MiB of record text over both, never fewer than one entry. */
export function trimHistory(undo = S.undoStack, redo = S.redoStack) {
  while (undo.length > HISTORY_LIMIT) undo.shift();
  while (redo.length > HISTORY_LIMIT) redo.shift();
  let bytes = 0;
  for (const entry of undo) bytes += entry.sgf.length * 2;
  for (const entry of redo) bytes += entry.sgf.length * 2;
  while (bytes > HISTORY_BYTES && undo.length + redo.length > 1) {
    const dropped = undo.length ? undo.shift() : redo.shift();
    bytes -= dropped.sgf.length * 2;
  }
}

export function resetHistory() {
  S.undoStack = [];
  S.redoStack = [];
  S.insertion = null;
  S.tool = "play";
  S.serial = 1;
  S.commentTarget = null;
  S.infoTarget = null;
  resetTools();
}

/** Undo (`back` true) or redo. */
export async function history(back) {
  if (!S.editing || S.insertion) return;
  if (!(await canLeave())) return;
  if (!S.editing || S.insertion) return;
  const source = back ? S.undoStack : S.redoStack;
  const target = back ? S.redoStack : S.undoStack;
  if (!source.length) return;
  const present = snapshot();
  const entry = source[source.length - 1];
  try {
    restoreState(entry);
  } catch (error) {
    // The entry cannot be applied: the record and both stacks stay as they were, and the user is told.
    restoreState(present);
    refresh();
    report(`${back ? "取り消し" : "やり直し"}できませんでした：${error?.message ?? error}`, true);
    return;
  }
  source.pop();
  target.push(present);
  S.dirty = true;
  trimHistory();
  refresh();
  report(back ? "編集を取り消しました。" : "編集をやり直しました。");
}

// ---- Text drafts ----

export function hasCommentDraft() {
  const field = commentField();
  if (!S.commentTarget || !field) return false;
  return field.value !== (field.dataset.filled ?? "");
}

export function hasInfoDraft() {
  if (!S.infoTarget) return false;
  return infoInputs().some((input) => input.value !== (input.dataset.filled ?? ""));
}

export function hasDraft() {
  return hasCommentDraft() || hasInfoDraft();
}

export function canLeaveSync() {
  if (S.scoring) return false;
  if (hasDraft()) {
    report("未反映のコメント・対局情報があります。反映または入力を取り消してから操作してください。", true);
    return false;
  }
  return true;
}

/** Answers at once when nothing is at stake; otherwise asks before typed text is thrown away. */
export function canLeave() {
  if (S.scoring) return false;
  if (!hasDraft()) return true;
  return confirmDialog("「反映」していない文章があります。入力を破棄して移動・操作しますか？").then((ok) => {
    if (ok) clearDrafts();
    return ok;
  });
}

export function clearDrafts() {
  S.commentTarget = null;
  S.infoTarget = null;
  syncEditors();
}
