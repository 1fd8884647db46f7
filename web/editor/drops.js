// Files dropped on the window: browser drag and drop over the board, and drops the desktop host reads
// and hands over (with tickets, a short wait for the focus, and a pending drop when none arrives).
import { el } from "./state.js";
import { report } from "./session.js";
import { importFile, setDropStatus } from "./loading.js";

const ONE_AT_A_TIME = "棋譜ファイルは１つずつ読み込んでください";
const FOCUS_TRIES = 20;
const FOCUS_WAIT_MS = 50;

const D = { ticket: 0, pending: null };

function zone() {
  return el("board-area");
}

function mark(on) {
  zone()?.classList.toggle("file-dragover", on);
}

function showNotice(name) {
  const notice = el("drop-notice");
  if (!notice) return;
  el("drop-notice-text").textContent = `${name} を受け取りました。読込みボタンを押してください。`;
  notice.hidden = false;
}

function hideNotice() {
  const notice = el("drop-notice");
  if (notice) notice.hidden = true;
}

function carriesFiles(event) {
  return Array.from(event.dataTransfer?.types ?? []).includes("Files");
}

/** Drop-zone feedback for a drag the desktop host follows ("enter", "leave" or "drop"). */
export function nativeDrag(phase) {
  if (phase === "enter") {
    mark(true);
    setDropStatus("棋譜ファイルをここへドロップしてください");
  } else if (phase === "leave") {
    mark(false);
    setDropStatus("");
  } else if (phase === "drop") {
    mark(false);
    setDropStatus("ファイルを受け取りました。読み込んでいます…");
  }
  return true;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * A file read by the desktop host: {name, bytes, error}. The window is activated asynchronously after
 * a drop, and the replace dialog must not open in an inactive document, so the load waits up to 1 s
 * for the focus; without it the file is kept for the user to open.
 */
export async function nativeDrop(payload) {
  mark(false);
  setDropStatus("ファイルを受け取りました。読み込んでいます…");
  if (payload?.error) {
    const text = String(payload.error);
    setDropStatus(text);
    report(text, true);
    return false;
  }
  const ticket = ++D.ticket;
  D.pending = null;
  hideNotice();
  const file = { name: String(payload?.name ?? ""), bytes: payload?.bytes ?? [] };
  for (let i = 0; i < FOCUS_TRIES && !document.hasFocus(); i++) await sleep(FOCUS_WAIT_MS);
  if (ticket !== D.ticket) return false;
  if (!document.hasFocus()) {
    D.pending = file;
    setDropStatus(`${file.name} を受け取りました。読込みボタンで開けます。`);
    showNotice(file.name);
    return false;
  }
  const ok = await importFile(file);
  setDropStatus(ok ? "" : "読み込めませんでした、または置き換えを中止しました。");
  return ok;
}

async function loadPending() {
  const file = D.pending;
  if (!file) return false;
  const ok = await importFile(file);
  if (ok) {
    if (D.pending === file) D.pending = null;
    hideNotice();
  } else {
    setDropStatus("読込みを中止したか、棋譜の形式が正しくありません。");
  }
  return ok;
}

function cancelPending() {
  D.ticket++;
  D.pending = null;
  hideNotice();
  setDropStatus("読込みを中止しました。");
}

function wireBrowserDrops() {
  // Every file drag is accepted, so the browser never opens a dropped file itself.
  document.addEventListener("dragover", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    const over = Boolean(zone()?.contains(event.target));
    if (event.dataTransfer) event.dataTransfer.dropEffect = over ? "copy" : "none";
    mark(over);
  });
  document.addEventListener("dragleave", (event) => {
    if (!event.relatedTarget) mark(false);
  });
  document.addEventListener("drop", (event) => {
    if (!carriesFiles(event)) return;
    event.preventDefault();
    mark(false);
    if (!zone()?.contains(event.target)) return;
    const files = Array.from(event.dataTransfer.files ?? []);
    if (files.length > 1) {
      report(ONE_AT_A_TIME, true);
      return;
    }
    if (files.length === 1) importFile(files[0]);
  });
}

export function wireDrops() {
  wireBrowserDrops();
  el("drop-load")?.addEventListener("click", () => loadPending());
  el("drop-cancel")?.addEventListener("click", () => cancelPending());
}
