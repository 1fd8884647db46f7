// The comment and game-information fields, filled from the shown Node and the root (what the user
// typed there and has not applied is a draft: history.js).
import { S, el } from "./state.js";
import { first } from "./session.js";

export function commentField() { return el("comment-edit"); }

export function infoInputs() {
  if (typeof document === "undefined") return [];
  return [...document.querySelectorAll("[data-info-prop]")];
}

function fill(input, value) {
  input.value = value;
  // A number field may refuse the text (an unreadable komi): remember what it actually holds.
  input.dataset.filled = input.value;
}

export function syncEditors() {
  const node = S.route[S.index];
  const field = commentField();
  if (field && node && S.commentTarget !== node) {
    S.commentTarget = node;
    fill(field, first(node.props, "C") ?? "");
  }
  if (S.root && S.infoTarget !== S.root) {
    S.infoTarget = S.root;
    for (const input of infoInputs()) fill(input, first(S.root.props, input.dataset.infoProp) ?? "");
  }
}
