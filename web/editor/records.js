// Writing the record: the whole-record save through the host, a picker or a download, the SGF text
// field, the leave prompt, and the wiring of every loading and saving control.
import { GoSgf } from "../core/sgf.js";
import { GoExport } from "../formats/export.js";
import { desktopHost } from "../formats/save.js";
import { S, el } from "./state.js";
import { report, announce, reportSaved } from "./session.js";
import { canLeave, hasDraft } from "./history.js";
import { exportSgf } from "./record-text.js";
import { load, importFile } from "./loading.js";
import { scheduleRecovery, wireRecovery } from "./recovery.js";
import { wireDrops } from "./drops.js";
import { wirePaste, pasteFromClipboard } from "./paste.js";
import { wireSaveMenu } from "./save-menu.js";
import { messageOf } from "../core/errors.js";

const SGF_TYPE = "application/x-go-sgf";
const DOWNLOAD_TYPE = "application/x-go-sgf;charset=utf-8";
const PICKER_FALLBACK = new Set(["SecurityError", "NotAllowedError", "TypeError"]);
const REVOKE_AFTER_MS = 60000;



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
  announce("SGFをダウンロードしました。保存先はブラウザーの設定に従います。");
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
  reportSaved({ saved: true, name: handle.name || S.originalName }, "SGFファイル");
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
    let outcome;
    try {
      outcome = await GoExport.saveAs(new Blob([text], { type: SGF_TYPE }), S.originalName);
    } catch (error) {
      report(`保存できません：${messageOf(error)}`, true);
      return false;
    }
    if (!outcome.saved) return false;
    markSaved();
    reportSaved(outcome, "SGFファイル");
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

/** Wires the record's loading and saving controls, drops, pasting, the save menu and the recovery copy. */
export function wireRecords() {
  wireLoading();
  wireDrops();
  wirePaste();
  wireSaveMenu();
  wireRecovery();
}
