// The record as it is written for saving: CA "UTF-8" and the effective komi, the open record unchanged;
// and that text turned and mirrored as the board is shown.
import { S } from "./state.js";
import { currentKomi } from "./session.js";
import { serializedText, exportText } from "./record-rules.js";

export function serialized() {
  return serializedText(S.root, currentKomi());
}

export function exportSgf() {
  return exportText(serialized(), S.size, S.boardRotation, S.boardMirror);
}
