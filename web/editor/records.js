// Opening and writing the record: loading with its guards and the replace dialog, files, pasted text,
// the SGF text field, the whole-record save, the leave prompt, and the bridge members for loading.
import { GoSgf } from "../core/sgf.js";
import { GoImport } from "../formats/import.js";
import { GoExport } from "../formats/export.js";
import { desktopHost } from "../formats/save.js";
import { S, el, hooks } from "./state.js";
import { validate, rebuild, report, currentKomi, lastStep } from "./session.js";
import { resetHistory, canLeave, hasDraft } from "./history.js";
import { refresh } from "./refresh.js";
import { setRoot, dispatchReplaced } from "./record-edits.js";
import { at, firstStepReaching } from "./navigation.js";
import { RoveDialogs } from "./dialogs.js";
import { RoveRecordState } from "./record-state.js";
import { provideMembers } from "./vennor.js";
import { provideLoading } from "./loading.js";
import {
  checkFileName, checkFileSize, checkPasteSize, saveName, serializedText, exportText, PASTE_NAME, checkSavedForm,
} from "./record-rules.js";
import { stopRecoveryTimer, scheduleRecovery, wireRecovery } from "./recovery.js";
import { setDropStatus, wireDrops, nativeDrag, nativeDrop } from "./drops.js";
import { wirePaste, pasteFromClipboard } from "./paste.js";
import { wireSaveMenu } from "./save-menu.js";

const SGF_TYPE = "application/x-go-sgf";
const DOWNLOAD_TYPE = "application/x-go-sgf;charset=utf-8";
const PICKER_FALLBACK = new Set(["SecurityError", "NotAllowedError", "TypeError"]);
const REVOKE_AFTER_MS = 60000;

let loadPending = false;

const messageOf = (error) => error?.message ?? String(error);

/** The record as written for saving: CA "UTF-8" and the effective komi, the open record unchanged. */
export function serialized() {
  return serializedText(S.root, currentKomi());
}

/** The saving form turned and mirrored as the board is shown. */
export function exportSgf() {
  return exportText(serialized(), S.size, S.boardRotation, S.boardMirror);
}

function matchLocked() {
  return Boolean(globalThis.RoveMatch?.locked);
}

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
    checkSavedForm(root, currentKomi(root));
    check?.(root);
    if (S.insertion || S.scoring || S.exporting) return false;
    if ((S.dirty && RoveRecordState.hasContent(S.root)) || hasDraft()) {
      if (!(await confirmRecordReplace())) return false;
      if (matchLocked() || S.insertion || S.scoring || S.exporting) return false;
    }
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

// ---- Saving ----

function dispatchSaved() {
  window.dispatchEvent(new Event("rove-record-saved"));
}

/** Offers `text` as a download named after the record. */
export function download(text) {
  const url = URL.createObjectURL(new Blob([text], { type: DOWNLOAD_TYPE }));
  const link = document.createElement("a");
  link.href = url;
  link.download = S.originalName;
  link.rel = "noopener";
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
  dispatchSaved();
  report("SGFをダウンロードしました。保存先はブラウザーの設定に従います。");
  return true;
}

/** true written, false cancelled or failed (reported), null: the picker cannot be used here. */
async function saveWithPicker(text, markSaved) {
  let handle;
  try {
    handle = await globalThis.showSaveFilePicker({
      suggestedName: S.originalName,
      types: [{ description: "SGF棋譜", accept: { [SGF_TYPE]: [".sgf"] } }],
    });
  } catch (error) {
    if (error?.name === "AbortError") return false;
    if (PICKER_FALLBACK.has(error?.name)) return null;
    report(`保存先を開けませんでした：${messageOf(error)}`, true);
    return false;
  }
  try {
    const writable = await handle.createWritable();
    await writable.write(new Blob([text], { type: SGF_TYPE }));
    await writable.close();
  } catch (error) {
    report(`保存できませんでした：${messageOf(error)}`, true);
    return false;
  }
  markSaved();
  dispatchSaved();
  report("SGFファイルを保存しました。");
  return true;
}

/** "棋譜全体を保存": the whole record, oriented as shown, through the host, a picker or a download. */
export async function saveRecord() {
  if (S.insertion) return false;
  const leave = canLeave();
  if (leave !== true && !(await leave)) return false;
  if (S.insertion) return false;
  if (!GoExport.hasRecord(S.root)) {
    report("保存する棋譜がありません。", true);
    return false;
  }
  let text;
  try {
    text = exportSgf();
  } catch (error) {
    report(`保存できません：${messageOf(error)}`, true);
    return false;
  }
  // A save waits for the user; edits made meanwhile are not in the file and keep the record dirty.
  const written = GoSgf.write(S.root);
  const markSaved = () => {
    if (GoSgf.write(S.root) === written) S.dirty = false;
  };
  if (desktopHost()) {
    try {
      if (!(await GoExport.save(new Blob([text], { type: SGF_TYPE }), S.originalName))) return false;
    } catch (error) {
      report(`保存できません：${messageOf(error)}`, true);
      return false;
    }
    markSaved();
    report("SGFファイルを保存しました。");
    return true;
  }
  if (typeof globalThis.showSaveFilePicker === "function") {
    const done = await saveWithPicker(text, markSaved);
    if (done !== null) return done;
  }
  return download(text);
}

// ---- The SGF text field ----

async function exportToField() {
  if (S.insertion) return;
  const leave = canLeave();
  if (leave !== true && !(await leave)) return;
  if (S.insertion) return;
  const box = el("sgf");
  if (!box) return;
  box.value = exportSgf();
  scheduleRecovery();
  report("現在の棋譜をSGFテキスト欄へ書き出しました。");
}

function chooseFile() {
  el("file-input")?.click();
}

function wireLoading() {
  const input = el("file-input");
  input?.addEventListener("change", () => {
    const file = input.files?.[0];
    input.value = "";
    if (file) importFile(file);
  });
  el("open")?.addEventListener("click", chooseFile);
  el("load-file")?.addEventListener("click", chooseFile);
  const fromField = () => load(el("sgf")?.value ?? "", "rove.sgf");
  el("load-text-choice")?.addEventListener("click", fromField);
  el("import-text")?.addEventListener("click", fromField);
  el("export-text")?.addEventListener("click", exportToField);
  el("clear-text")?.addEventListener("click", () => {
    const box = el("sgf");
    if (box) box.value = "";
    scheduleRecovery();
  });
  el("sgf")?.addEventListener("input", () => scheduleRecovery());
  el("paste-board")?.addEventListener("click", () => pasteFromClipboard());
  el("save")?.addEventListener("click", () => saveRecord());
  window.addEventListener("beforeunload", (event) => {
    if (desktopHost() || !(S.dirty || hasDraft())) return;
    event.preventDefault();
    event.returnValue = "";
  });
}

function wireRecords() {
  hooks.serialized = serialized;
  if (typeof document === "undefined") return;
  wireLoading();
  wireDrops();
  wirePaste();
  wireSaveMenu();
  wireRecovery();
}

provideMembers({ importFile, nativeDrag, nativeDrop, pasteRecord, loadAnalysisSnapshot, loadSgf });
provideLoading({ importFile, pasteRecord, exportSgf });
wireRecords();
