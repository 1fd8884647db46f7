// Previewing and playing a candidate: pointing at a mark or a table button (or focusing it) shows
// its variation on the board; a click, Enter or Space plays exactly its first move on an unlocked
// record and only previews it on a locked one; F2 plays the best candidate.
import { RoveAnalysis } from "./records.js";
import * as T from "./display-texts.js";
import { createOverlay } from "./overlay.js";
import {
  currentSnapshot, dialogOpen, editing, editor, matchHolds, parts, readView, showStatus, shownItem, snapshotKey, st, ui,
} from "./display-state.js";
import { selectRank } from "./display-candidates.js";

// The display's redraw, handed over when the previews are wired.
let redraw = () => {};

export function dropPreview({ redraw: again = true } = {}) {
  if (!st.preview) return;
  st.preview = null;
  parts.overlay.previewing(false);
  editor()?.clearAnalysisPreview?.();
  ui.note.classList.remove("previewing");
  if (again) redraw();
}

function showVariation(candidate, rank) {
  const shown = st.shown;
  if (!shown || matchHolds() || dialogOpen() || document.documentElement.classList.contains("scoring-mode")) return;
  selectRank(rank);
  const moves = Array.isArray(candidate.pv) && candidate.pv.length ? candidate.pv : [candidate.move];
  let result;
  try {
    result = RoveAnalysis.preview(shown.snapshot, moves, moves.length);
  } catch {
    return;
  }
  if (!editor()?.previewAnalysis?.(result)) return;
  st.preview = { key: snapshotKey(shown.snapshot), rank, item: shown.item };
  parts.overlay.previewing(true);
  ui.note.textContent = T.previewNote(result.applied, result.error !== null && result.applied < moves.length);
  ui.note.classList.add("previewing");
}

/** Previews the candidate of `rank` unless it is the one previewed already. */
function hover(candidate, rank) {
  if (st.preview?.rank === rank) return;
  dropPreview({ redraw: false });
  showVariation(candidate, rank);
}

/**
 * Plays a candidate (unlocked record) or only previews it; on a touch screen a second tap on the
 * previewed candidate of a locked record puts the position back.
 */
function activate(candidate, rank, how) {
  const shown = st.shown;
  if (!shown || matchHolds()) return;
  if (!editing()) {
    if (st.preview?.rank === rank && how === "touch") dropPreview();
    else if (st.preview?.rank !== rank) {
      dropPreview({ redraw: false });
      showVariation(candidate, rank);
    }
    return;
  }
  dropPreview({ redraw: false });
  try {
    const point = RoveAnalysis.point(candidate.move, shown.snapshot.size);
    editor().playAnalysisMove(point, shown.snapshot);
  } catch (error) {
    showStatus(error.message);
    redraw();
  }
}

// ---- F2 ----

function textTarget(target) {
  return Boolean(target?.closest?.("input, textarea, select, [contenteditable=''], [contenteditable=true]"));
}

function onKey(event) {
  if (event.key !== "F2" || event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
  if (textTarget(event.target) || dialogOpen() || matchHolds()) return;
  event.preventDefault();
  if (event.repeat) return;
  const view = readView();
  const snap = currentSnapshot();
  const item = shownItem(view, snap);
  const first = item?.result?.moveInfos?.[0];
  if (!first) {
    showStatus(T.MSG_F2_FIRST);
    return;
  }
  dropPreview({ redraw: false });
  if (!editing()) document.getElementById("edit")?.click();
  try {
    const now = editor().peekAnalysisSnapshot();
    editor().playAnalysisMove(RoveAnalysis.point(first.move, now.size), now);
  } catch (error) {
    showStatus(error.message);
  }
}

// ---- Wiring ----

/** The candidate table's buttons: pointing or focusing previews, a click activates. */
export function wireTable(tbody) {
  const candidateOf = (button) => {
    const rank = Number(button.dataset.rank);
    const candidate = st.shown?.moves?.[rank];
    return candidate ? { candidate, rank } : null;
  };
  let pressedBy = "mouse";
  tbody.addEventListener("pointerdown", (event) => {
    pressedBy = event.pointerType || "mouse";
  });
  tbody.addEventListener("click", (event) => {
    const button = event.target.closest("button.ad-move");
    const found = button && candidateOf(button);
    if (found) activate(found.candidate, found.rank, pressedBy === "touch" && event.detail > 0 ? "touch" : "click");
  });
  tbody.addEventListener("keydown", (event) => {
    // Enter and Space press the focused button themselves; keep them from the page's key handlers.
    if ((event.key === " " || event.key === "Enter") && event.target.closest("button.ad-move")) event.stopPropagation();
  });
  tbody.addEventListener("keyup", (event) => {
    if (event.key === " " && event.target.closest("button.ad-move")) event.stopPropagation();
  });
  tbody.addEventListener("pointerover", (event) => {
    const button = event.target.closest("button.ad-move");
    if (!button || event.pointerType === "touch") return;
    const found = candidateOf(button);
    if (found) hover(found.candidate, found.rank);
  });
  tbody.addEventListener("pointerout", (event) => {
    const button = event.target.closest("button.ad-move");
    if (!button || event.pointerType === "touch" || button.contains(event.relatedTarget)) return;
    dropPreview();
  });
  tbody.addEventListener("focusin", (event) => {
    const button = event.target.closest("button.ad-move");
    const found = button && candidateOf(button);
    if (found) hover(found.candidate, found.rank);
  });
  tbody.addEventListener("focusout", (event) => {
    if (!tbody.contains(event.relatedTarget)) dropPreview();
  });
}

/** Makes the candidate overlay, whose marks preview and play like the table's buttons. */
export function wireOverlay() {
  parts.overlay = createOverlay({
    hover: (target) => hover(target.candidate, target.rank),
    leave: () => dropPreview(),
    activate: (target, how) => activate(target.candidate, target.rank, how),
  });
}

/**
 * The page's part in previews: `redrawDisplay()` redraws the display after a preview ends; F2
 * plays the best candidate; leaving the window, pressing the board or leaving it ends a preview.
 */
export function wirePreviews(redrawDisplay) {
  redraw = redrawDisplay;
  window.addEventListener("blur", () => dropPreview());
  window.addEventListener("keydown", onKey);
  // A press on the board itself (not on a mark) ends a preview, also one a touch left standing.
  document.getElementById("board")?.addEventListener("pointerdown", () => dropPreview());
  document.getElementById("board")?.parentElement?.addEventListener("pointerleave", (event) => {
    if (event.pointerType !== "touch" && st.preview && !ui.tbody.contains(event.relatedTarget)) dropPreview();
  });
}
