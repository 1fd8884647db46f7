// In-app modal dialogs, exit checks, the close protocol with the desktop host, and the reload guard.

const state = { busy: false, closing: false, checks: [] };

function button(label, value) {
  const b = document.createElement("button");
  b.type = "button";
  b.textContent = label;
  b.value = value;
  return b;
}

/**
 * Shows a modal dialog with a heading, a message (always set as text) and buttons; resolves with the
 * value of the pressed button, or `initial` when the dialog is closed otherwise (Escape, or `signal`
 * aborted: the question no longer applies).
 */
function openDialog({ id, title, message, buttons, initial, focus = 0, accentIndex = -1, signal = null }) {
  return new Promise((resolve) => {
    const dialog = document.createElement("dialog");
    dialog.id = id;
    dialog.className = "app-dialog";
    const heading = document.createElement("h2");
    heading.textContent = title;
    const body = document.createElement("p");
    body.className = "dialog-message";
    body.textContent = message;
    const row = document.createElement("div");
    row.className = "dialog-buttons";
    const nodes = buttons.map((b, i) => {
      const node = button(b.label, b.value);
      if (i === accentIndex) node.classList.add("primary");
      node.addEventListener("click", () => {
        dialog.returnValue = b.value;
        dialog.close();
      });
      return node;
    });
    row.append(...nodes);
    dialog.append(heading, body, row);
    dialog.returnValue = initial;
    dialog.addEventListener("cancel", () => { dialog.returnValue = initial; });
    const withdraw = () => {
      dialog.returnValue = initial;
      dialog.close();
    };
    dialog.addEventListener("close", () => {
      signal?.removeEventListener("abort", withdraw);
      const answer = dialog.returnValue || initial;
      dialog.remove();
      resolve(answer);
    }, { once: true });
    document.body.append(dialog);
    dialog.showModal();
    nodes[focus]?.focus();
    if (signal?.aborted) withdraw();
    else signal?.addEventListener("abort", withdraw, { once: true });
  });
}

/** Yes or no; `signal` withdraws the question (answered as no). */
async function confirm(message, { title = "確認", accept = "続ける", signal = null } = {}) {
  if (state.busy || typeof document === "undefined") return false;
  state.busy = true;
  try {
    const answer = await openDialog({
      id: "app-confirm-dialog",
      title,
      message: String(message ?? ""),
      buttons: [{ label: "キャンセル", value: "cancel" }, { label: accept, value: "accept" }],
      initial: "cancel",
      focus: 0,
      accentIndex: 1,
      signal,
    });
    return answer === "accept";
  } finally {
    state.busy = false;
  }
}

/** A dialog with several answers; a second dialog while one is open answers `initial` at once. */
export async function chooseDialog(options) {
  if (state.busy || typeof document === "undefined") return options.initial;
  state.busy = true;
  try {
    return await openDialog({ ...options, focus: options.buttons.findIndex((b) => b.value === options.initial) });
  } finally {
    state.busy = false;
  }
}

export function confirmDialog(message, options) {
  return confirm(message, options);
}

function addExitCheck(check) {
  if (typeof check === "function") state.checks.push(check);
}

function somethingAtStake() {
  return state.checks.some((check) => {
    try { return Boolean(check()); } catch { return true; }
  });
}

function host() {
  return typeof window !== "undefined" ? window.zelvoHost : undefined;
}

async function requestClose() {
  if (state.closing || state.busy) return false;
  state.closing = true;
  try {
    if (somethingAtStake()) {
      const ok = await confirm("保存していない棋譜・入力・解析結果、または進行中の処理があります。保存せずに終了しますか？",
        { title: "Zelvoを終了", accept: "終了する" });
      if (!ok) return false;
    }
    const bridge = host();
    if (!bridge) return false;
    await bridge.invoke("desktop_close", {});
    return true;
  } catch {
    // The window stays open; a later request can try again.
    return false;
  } finally {
    state.closing = false;
  }
}

function reloadKey(event) {
  if (event.key === "F5" && !event.ctrlKey && !event.altKey && !event.metaKey) return true;
  return (event.key === "r" || event.key === "R") && (event.ctrlKey || event.metaKey) && !event.altKey;
}

/** Inside the desktop host F5 and Ctrl+R ask before unsaved work is thrown away. */
export function installReloadGuard() {
  if (typeof window === "undefined") return;
  window.addEventListener("keydown", async (event) => {
    if (!host() || !reloadKey(event)) return;
    event.preventDefault();
    event.stopPropagation();
    if (state.busy || state.closing) return;
    if (somethingAtStake()) {
      const ok = await confirm("保存していない変更や進行中の処理があります。画面を再読み込みしますか？",
        { title: "再読み込み", accept: "再読み込み" });
      if (!ok) return;
    }
    window.location.reload();
  }, true);
}

export const RoveDialogs = Object.freeze({
  confirm,
  addExitCheck,
  requestClose,
  get busy() { return state.busy; },
  get closing() { return state.closing; },
});

