// The save tab's entries and the header's "保存・印刷" menu: main-line saves, the board image, the
// print preview, and the board drawn at a given step for them.
import { GoExport } from "../formats/export.js";
import { S, el } from "./state.js";
import { report, reportSaved } from "./session.js";
import { canLeave } from "./history.js";
import { draw } from "./board.js";
import { exportSgf } from "./record-text.js";
import { messageOf } from "../core/errors.js";


/** A new surface holding the board as shown at Route step `position`, without the keyboard frame. */
export function rasterAt(position = S.index, scale = 1) {
  const board = el("board");
  const index = S.index;
  const frame = S.keyboardBoard;
  try {
    S.index = Math.max(0, Math.min(Number.isInteger(position) ? position : index, S.route.length - 1));
    S.keyboardBoard = false;
    draw(false);
    return GoExport.scaledSurface(board, board.getBoundingClientRect().width, scale);
  } finally {
    S.index = index;
    S.keyboardBoard = frame;
    draw();
  }
}

async function leaveChecked() {
  if (S.insertion) return false;
  const leave = canLeave();
  if (leave !== true && !(await leave)) return false;
  return !S.insertion;
}

async function saveMain(clean) {
  if (!(await leaveChecked())) return false;
  try {
    const outcome = await GoExport.saveMainLine(exportSgf(), clean);
    reportSaved(outcome, clean ? "コメントを除いた本譜" : "本譜");
    return outcome.saved;
  } catch (error) {
    report(messageOf(error), true);
    return false;
  }
}

async function saveImage() {
  if (S.insertion) return false;
  try {
    const outcome = await GoExport.saveImage(rasterAt(S.index, 1), el("image-format")?.value ?? "png");
    reportSaved(outcome, "盤面の画像");
    return outcome.saved;
  } catch (error) {
    report(messageOf(error), true);
    return false;
  }
}

async function openPrint() {
  if (!(await leaveChecked())) return false;
  try {
    await GoExport.openPrintPreview(rasterAt(S.index, 1));
    return true;
  } catch (error) {
    report(messageOf(error), true);
    return false;
  }
}

/** Save buttons follow what there is to save; the header menu follows the save and print buttons. */
export function followRecord() {
  const inserting = Boolean(S.insertion);
  const save = el("save");
  if (save) save.disabled = inserting || !GoExport.hasRecord(S.root);
  const main = !inserting && GoExport.hasRecord(S.root, true);
  for (const id of ["save-main", "save-clean"]) {
    const button = el(id);
    if (button) button.disabled = !main;
  }
  const menuSave = el("menu-save");
  if (menuSave) menuSave.disabled = Boolean(save?.disabled ?? true);
  const menuPrint = el("menu-print");
  if (menuPrint) menuPrint.disabled = Boolean(el("print")?.disabled ?? true);
}

function closeHeaderMenu() {
  const menu = el("save-menu");
  if (menu) menu.hidden = true;
  el("save-menu-button")?.setAttribute("aria-expanded", "false");
}

export function wireSaveMenu() {
  el("save-main")?.addEventListener("click", () => saveMain(false));
  el("save-clean")?.addEventListener("click", () => saveMain(true));
  el("save-image")?.addEventListener("click", () => saveImage());
  el("print")?.addEventListener("click", () => openPrint());
  el("menu-save")?.addEventListener("click", () => {
    closeHeaderMenu();
    el("save")?.click();
  });
  el("menu-print")?.addEventListener("click", () => {
    closeHeaderMenu();
    el("print")?.click();
  });
}
