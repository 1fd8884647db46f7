// The editor's keyboard shortcuts outside text fields: opening, saving, the guide, closing the
// window, undo and redo, and the first and last step.
import { S, el } from "./state.js";
import { dialogOpen, isTextTarget } from "./focus.js";
import { strokeRunning } from "./tools.js";
import { RoveDialogs } from "./dialogs.js";
import { openGuide } from "./workspace.js";

/** Presses a control the way a click would: only when it is enabled and outside an inert region. */
function press(id) {
  const button = el(id);
  if (!button || button.disabled || button.closest("[inert]")) return false;
  button.click();
  return true;
}

const inHost = () => typeof globalThis.zelvoHost?.invoke === "function";

/**
 * What a key does, or null. Each answer names a control to press or an action to run, and whether
 * it changes the shown record (those wait while the scoring mode is open). `command` is Ctrl (or
 * Cmd); the close keys belong to the browser outside the desktop host.
 */
export function shortcutOf({ key, command, shift, alt, repeat }, host = inHost()) {
  if (alt) return null;
  const k = key.length === 1 ? key.toLowerCase() : key;
  if (command) {
    if (k === "z") return { press: shift ? "redo" : "undo", record: true };
    if (k === "y" && !shift) return { press: "redo", record: true };
    if (repeat) return null;
    if (k === "o" && !shift) return { press: "open", record: true };
    if (k === "s") return { press: "save", record: false };
    if ((k === "w" || k === "q") && !shift && host) return { run: "close", record: false };
    return null;
  }
  if (shift) return null;
  if (k === "Home") return { press: "first", record: true };
  if (k === "End") return { press: "last", record: true };
  if (k === "F1" && !repeat) return { run: "guide", record: false };
  return null;
}

const actions = {
  close: () => RoveDialogs.requestClose(),
  guide: () => openGuide(),
};

export function wireShortcuts() {
  document.addEventListener("keydown", (event) => {
    if (event.defaultPrevented) return;
    const target = event.target;
    if (isTextTarget(target) || (target instanceof HTMLInputElement && target.type === "range")) return;
    const shortcut = shortcutOf({
      key: event.key, command: event.ctrlKey || event.metaKey, shift: event.shiftKey, alt: event.altKey,
      repeat: event.repeat,
    });
    if (!shortcut || dialogOpen() || strokeRunning() || (shortcut.record && S.scoring)) return;
    // The browser's own meaning of the key (its save-page, open-file or help) gives way.
    event.preventDefault();
    if (shortcut.press) press(shortcut.press);
    else actions[shortcut.run]();
  });
}
