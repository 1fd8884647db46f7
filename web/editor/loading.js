// Opening a record: the guards, the replace question, files, pasted text, and records opened with
// their analysis or made elsewhere in the page.
import { GoImport } from "../formats/import.js";
import { S, el } from "./state.js";
import { validate, rebuild, report, currentKomi, lastStep } from "./session.js";
import { resetHistory, hasDraft } from "./history.js";
import { refresh } from "./refresh.js";
import { setRoot, dispatchReplaced } from "./record-edits.js";
import { at, firstStepReaching } from "./navigation.js";
import { RoveDialogs } from "./dialogs.js";
import { RoveRecordState } from "./record-state.js";
import { checkFileName, checkFileSize, checkPasteSize, saveName, PASTE_NAME, checkSavedForm } from "./record-rules.js";
import { stopRecoveryTimer } from "./recovery.js";
import { matchLocked } from "./match-gate.js";
import { messageOf } from "../core/errors.js";
import { keepSerialized } from "./record-text.js";


/** Shows or hides the line under the board that tells about a dropped file. */
export function setDropStatus(text) {
  const line = el("drop-status");
  if (!line) return;
  line.textContent = text;
  line.hidden = text === "";
}

let loadPending = false;

/** Asks before a record with unsaved changes or unapplied text is replaced. */
export function confirmRecordReplace() {
  return RoveDialogs.confirm("現在の変更内容が保存されない可能性があります。", {
    title: "別の棋譜を読み込みますか？", accept: "読み込む",
  });
}

function closeLoadMenu() {
  const menu = el("load-menu");
  if (menu) menu.open = false;
}

function replaceRecord(root, size, name) {
  stopRecoveryTimer();
  const box = el("sgf");
  if (box) box.value = "";
  setRoot(root, size);
  S.dirty = false;
  S.editing = false;
  S.focusPoint = 0;
  S.originalName = saveName(name);
  const selector = el("size");
  if (selector) selector.value = String(size);
  resetHistory();
  // No position past a move the user has not confirmed is shown: stop at the step before it.
  const pending = S.issues.findIndex((issue, step) => step > 0 && issue);
  S.index = pending > 0 ? pending - 1 : lastStep();
  dispatchReplaced();
  refresh();
  closeLoadMenu();
  setDropStatus("");
  report(pending > 0
    ? `SGFを読み込みました。${S.frames[pending].move}手目が未確認の例外着手のため、その前の局面を表示しています。`
    : "SGFを読み込みました。閲覧モードで最終手の局面を表示しています。");
}

/**
 * Replaces the open record with `text` (SGF or another record format). `check` may refuse the parsed
 * record before anything changes. Answers whether the record was replaced.
 */
export async function load(text, name = "rove.sgf", check = null) {
  if (matchLocked()) {
    report("対局を中断してから棋譜を開いてください。", true);
    return false;
  }
  if (loadPending) return false;
  loadPending = true;
  try {
    const { root, size } = GoImport.parse(text, name);
    validate(root, size);
    const saved = checkSavedForm(root, currentKomi(root));
    check?.(root);
    if (S.insertion || S.scoring || S.exporting) return false;
    if ((S.dirty && RoveRecordState.hasContent(S.root)) || hasDraft()) {
      if (!(await confirmRecordReplace())) return false;
      if (matchLocked() || S.insertion || S.scoring || S.exporting) return false;
    }
    keepSerialized(root, saved);
    replaceRecord(root, size, name);
    return true;
  } catch (error) {
    report(`読込みできませんでした：${messageOf(error)}`, true);
    return false;
  } finally {
    loadPending = false;
  }
}

/** Loads a record file: a File, or {name, bytes} with bytes as a byte array or list of byte values. */
export async function importFile(file) {
  const name = String(file?.name ?? "");
  let text;
  try {
    checkFileName(name);
    // A File or Blob is read whole; a host payload carries its bytes.
    const bytes = file instanceof Blob ? null : file?.bytes;
    checkFileSize(bytes ? bytes.length : file?.size);
    const data = bytes ? Uint8Array.from(bytes) : new Uint8Array(await file.arrayBuffer());
    text = GoImport.decode(data, name, el("encoding")?.value || "auto");
  } catch (error) {
    report(`読込みできません：${messageOf(error)}`, true);
    return false;
  }
  return load(text, name);
}

/** Loads pasted text under the name "貼り付けた棋譜.sgf". */
export async function pasteRecord(text) {
  const value = String(text ?? "");
  try {
    checkPasteSize(value);
  } catch (error) {
    report(messageOf(error), true);
    return false;
  }
  return load(value, PASTE_NAME);
}

/** Opens a record saved with analysis results at its saved line and step. */
export async function loadAnalysisSnapshot(saved) {
  const path = Array.isArray(saved?.path) ? saved.path : [];
  const followPath = (root) => {
    const nodes = [];
    let node = root;
    for (const choice of path) {
      const child = Number.isInteger(choice) && choice >= 0 ? node.children[choice] : undefined;
      if (!child) throw new Error("保存された変化が不正です。");
      nodes.push([node, choice]);
      node = child;
    }
    return nodes;
  };
  let chosen = null;
  const ok = await load(saved?.sgf, "解析付き棋譜.sgf", (root) => { chosen = followPath(root); });
  if (!ok) return false;
  S.choices = new WeakMap();
  for (const [node, choice] of chosen) S.choices.set(node, choice);
  S.index = Number.isInteger(saved.index) && saved.index >= 0 ? saved.index : 0;
  rebuild();
  refresh();
  return true;
}

/** Loads a record made elsewhere in the page and shows the first step reaching move `move`. */
export async function loadSgf(text, name, move = 100000, options = {}) {
  if (!(await load(text, name))) return false;
  if (options?.edited) {
    S.dirty = true;
    S.editing = true;
    refresh();
  }
  const count = typeof move === "number" && Number.isFinite(move) && move >= 0 ? move : 0;
  await at(firstStepReaching(count));
  return true;
}

