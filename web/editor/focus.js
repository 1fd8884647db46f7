// Where the keyboard is: text fields keep their keys, and an open dialog keeps the board's.

export function isTextTarget(target) {
  if (typeof Element === "undefined" || !target || !(target instanceof Element)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  if (tag === "TEXTAREA" || tag === "SELECT") return true;
  if (tag === "INPUT") {
    const type = (target.getAttribute("type") || "text").toLowerCase();
    return !["button", "checkbox", "radio", "submit", "reset", "range", "color", "file", "image"].includes(type);
  }
  return false;
}

export function dialogOpen() {
  return typeof document !== "undefined" && Boolean(document.querySelector("dialog[open]"));
}
