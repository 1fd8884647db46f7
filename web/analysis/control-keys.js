// Space outside text fields, dialogs and the focused board starts or stops continuous analysis; the
// key's release is taken too, so that it presses nothing else.
import { links } from "./control-state.js";
import { toggleLive } from "./control-engine.js";

function blockedTarget(target) {
  if (!(target instanceof Element)) return false;
  if (target.closest("input, textarea, select, [contenteditable=''], [contenteditable='true'], dialog")) return true;
  return target.isContentEditable;
}

const dialogOpen = () => Boolean(links.dialogs?.busy) || Boolean(document.querySelector("dialog[open]"));
let spaceTaken = false;

function spaceKey(event) {
  if (event.key !== " " && event.code !== "Space") return false;
  if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return false;
  return !blockedTarget(event.target) && !dialogOpen();
}

export function onKeyDown(event) {
  if (event.defaultPrevented || !spaceKey(event)) return;
  event.preventDefault();
  spaceTaken = true;
  if (event.repeat) return;
  toggleLive();
}

export function onKeyUp(event) {
  if (!spaceTaken || (event.key !== " " && event.code !== "Space")) return;
  spaceTaken = false;
  event.preventDefault();
}
