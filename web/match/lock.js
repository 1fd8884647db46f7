// The page lock while a match runs: the document is marked `match-running`, and user input outside
// the few areas that stay usable is swallowed before any other handler sees it, so nothing can change
// the record under the match. Key presses: Tab always passes, keys inside the workspace tabs pass,
// Escape asks to pause, Enter and Space pass inside the match pane, every other key is swallowed.
// An open modal dialog (a question of the match or of closing the window) stays usable.

/** Areas that stay usable while a match runs (the board: clicks only, its wheel is swallowed). */
export const OPEN_AREAS = [
  "#pane-match", "#side-tabs", ".coord-choice", ".canvas-wrap", "#numbers", "#recent", "label:has(> #recent)",
  "#rotate-left", "#rotate-right", "#rotate-reset", "#match-save", "#save", "#save-menu-button", "#menu-save",
  "#workspace-save", "#about", ".ws-footer", ".guide-top", "dialog[open]",
];
const POINTER_EVENTS = ["click", "dblclick", "auxclick", "mousedown", "mouseup", "pointerdown", "pointerup",
  "contextmenu", "change", "input", "beforeinput", "paste", "drop", "dragover", "wheel"];

function inside(target, selectors) {
  const node = target instanceof Element ? target : target?.parentElement;
  return Boolean(node && selectors.some((s) => { try { return node.closest(s); } catch { return false; } }));
}

function swallow(event) {
  event.preventDefault();
  event.stopImmediatePropagation();
}

/**
 * Installs the lock on `win` (default: window). `isLocked()` says whether a match holds the page;
 * `onEscape()` runs for Escape while locked. Returns {sync, remove}: `sync` marks or unmarks the
 * document after a phase change.
 */
export function installLock({ isLocked, onEscape = () => {}, win = window } = {}) {
  const doc = win.document;
  const onPointer = (event) => {
    if (!isLocked()) return;
    if (event.type === "wheel" && inside(event.target, [".canvas-wrap"])) return swallow(event);
    if (!inside(event.target, OPEN_AREAS)) swallow(event);
    return undefined;
  };
  const onKey = (event) => {
    if (!isLocked()) return;
    if (event.key === "Tab") return;
    // The workspace tabs and the questions the match itself asks (a modal dialog) keep their keys.
    if (inside(event.target, ["#side-tabs", "dialog[open]"])) return;
    if (event.key === "Escape") {
      swallow(event);
      if (event.type === "keydown" && !event.repeat) onEscape();
      return;
    }
    if ((event.key === "Enter" || event.key === " ") && inside(event.target, ["#pane-match"])) return;
    swallow(event);
  };
  for (const type of POINTER_EVENTS) win.addEventListener(type, onPointer, { capture: true, passive: false });
  for (const type of ["keydown", "keypress", "keyup"]) win.addEventListener(type, onKey, { capture: true });
  const sync = () => doc.documentElement.classList.toggle("match-running", Boolean(isLocked()));
  const remove = () => {
    for (const type of POINTER_EVENTS) win.removeEventListener(type, onPointer, { capture: true });
    for (const type of ["keydown", "keypress", "keyup"]) win.removeEventListener(type, onKey, { capture: true });
    doc.documentElement.classList.remove("match-running");
  };
  sync();
  return { sync, remove };
}
