// The full redraw after a change, reached through a hook so that the modules refresh.js draws from
// (session, history, navigation, record edits) can ask for it without importing refresh.js back.
// refresh.js registers its implementation when it is loaded; without it only the preview is dropped.
import { S } from "./state.js";

let implementation = null;

export function setRefresh(fn) {
  implementation = fn;
}

export function refresh() {
  if (implementation) implementation();
  else S.analysisPreview = null;
}
