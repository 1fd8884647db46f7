// Records from the clipboard: "クリップボードから", Ctrl+V on the focused board, a right click on the
// board, and the paste dialog when the clipboard cannot be read.
import { el } from "./state.js";
import { pasteRecord } from "./loading.js";

let dialogParts = null;

function buildDialog() {
  const dialog = document.createElement("dialog");
  dialog.id = "paste-dialog";
  dialog.className = "app-dialog";
  const heading = document.createElement("h2");
  heading.textContent = "棋譜を貼り付け";
  const text = document.createElement("p");
  text.className = "dialog-message";
  text.textContent = "SGF棋譜を貼り付けて「読込み」を押してください。";
  const area = document.createElement("textarea");
  area.id = "paste-text";
  area.rows = 8;
  area.spellcheck = false;
  area.placeholder = "(;GM[1]…)";
  area.setAttribute("aria-label", "貼り付ける棋譜");
  const row = document.createElement("div");
  row.className = "dialog-buttons";
  const load = document.createElement("button");
  load.type = "button";
  load.id = "paste-load";
  load.className = "primary";
  load.textContent = "読込み";
  const close = document.createElement("button");
  close.type = "button";
  close.id = "paste-close";
  close.textContent = "閉じる";
  row.append(load, close);
  dialog.append(heading, text, area, row);
  document.body.append(dialog);
  load.addEventListener("click", async () => {
    const value = area.value;
    dialog.close();
    if (await pasteRecord(value)) area.value = "";
    else openPasteDialog();
  });
  close.addEventListener("click", () => dialog.close());
  return { dialog, area };
}

export function openPasteDialog() {
  if (!dialogParts) dialogParts = buildDialog();
  if (!dialogParts.dialog.open) dialogParts.dialog.showModal();
  dialogParts.area.focus();
}

/** Reads the clipboard; non-blank text is loaded, otherwise the paste dialog opens. */
export async function pasteFromClipboard() {
  let text = "";
  try {
    text = await navigator.clipboard.readText();
  } catch {
    text = "";
  }
  if (typeof text === "string" && text.trim() !== "") return pasteRecord(text);
  openPasteDialog();
  return false;
}

export function wirePaste() {
  const board = el("board");
  if (!board) return;
  document.addEventListener("paste", (event) => {
    if (document.activeElement !== board) return;
    event.preventDefault();
    const text = event.clipboardData?.getData("text/plain") ?? "";
    if (text.trim() !== "") pasteRecord(text);
    else openPasteDialog();
  });
  board.addEventListener("contextmenu", (event) => {
    event.preventDefault();
    board.focus();
    pasteFromClipboard();
  });
}
