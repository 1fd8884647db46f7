// Loads an SGF text into the editor session for tests that need no document.
import { GoSgf } from "../../../web/core/sgf.js";
import { S } from "../../../web/editor/state.js";
import { rebuild } from "../../../web/editor/session.js";
import { catalog } from "../../../web/editor/lines.js";

export function load(text, { editing = true, index = 0 } = {}) {
  const { root, size } = GoSgf.parse(text);
  Object.assign(S, {
    root, size, choices: new WeakMap(), index, editing, dirty: false, insertion: null, scoring: false,
    exporting: false, resolving: false, undoStack: [], redoStack: [], tool: "play", originalName: "rove.sgf",
    commentTarget: null, infoTarget: null,
  });
  rebuild();
  catalog();
  return S;
}

export function write() {
  return GoSgf.write(S.root);
}
