// The analysis display: the shown position's values, the candidate marks over the board and their
// table, the variation preview, playing a candidate, the whole-game graph, the worst-move ranking
// and the progress of an analysis. It reads the controller's `view()` at each redraw and reaches
// the editor only through its bridge object; the page's start-up connects both (`links` in
// display-state.js, where the parts' shared state lives).
import { currentSnapshot, links, make, matchHolds, parts, readView, shownItem, snapshotKey, st, ui } from "./display-state.js";
import { buildSettings, loadSettings } from "./display-settings.js";
import { buildPosition, drawVisits } from "./display-position.js";
import { drawProgress } from "./display-progress.js";
import { buildCandidates, drawCandidates } from "./display-candidates.js";
import { dropPreview, wireOverlay, wirePreviews, wireTable } from "./display-preview.js";
import { buildGraph, drawGraph } from "./display-graph.js";
import { buildRanking, drawRanking } from "./display-ranking.js";

function clearPosition() {
  ui.summary.hidden = true;
  ui.candidates.hidden = true;
  st.shown = null;
  parts.overlay.clear();
}

/** Moves this display's body into the controller's container when that one was (re)built. */
let ownBox = null;

function home() {
  let box = document.getElementById("analysis-display");
  const pane = document.getElementById("pane-analysis");
  if (!box) {
    if (!pane) return;
    box = ownBox = make("div");
    box.id = "analysis-display";
    pane.append(box);
  }
  // A container made here stays at the end of the pane, below the controls built later.
  if (box === ownBox && box.parentElement === pane && pane.lastElementChild !== box) pane.append(box);
  if (ui.body.parentElement !== box) box.append(ui.body);
}

/** Redraws everything; `reason` "poll" redraws only the progress and the visits line. */
export function render(reason) {
  if (!ui.body) return;
  home();
  const view = readView();
  const snap = currentSnapshot();
  const item = shownItem(view, snap);
  if (st.preview && (st.preview.key !== snapshotKey(snap) || !item || matchHolds())) dropPreview({ redraw: false });
  drawVisits(view, snap, item);
  drawProgress(view);
  if (reason === "poll") return;
  ui.body.hidden = !view;
  if (!view) {
    clearPosition();
    return;
  }
  // While a variation is previewed the marks and the table stay put under the pointer.
  if (!st.preview) {
    if (item && snap) drawCandidates(view, snap, item);
    else clearPosition();
  }
  drawGraph(view, snap);
  drawRanking(view);
}

function build() {
  const body = make("div", "analysis-display-body");
  const settings = buildSettings(() => {
    dropPreview({ redraw: false });
    render();
  });
  body.append(buildPosition(), settings, buildCandidates(), buildGraph(() => render()), buildRanking());
  ui.body = body;
  wireTable(ui.tbody);
}

function wire() {
  wireOverlay();
  const forget = () => {
    st.snapshot = null;
    if (st.preview) {
      st.preview = null;
      parts.overlay.previewing(false);
    }
  };
  window.addEventListener("rove-analysis-update", (event) => render(event.detail?.reason));
  window.addEventListener("rove-position-change", () => {
    forget();
    st.selected = 0;
    render();
  });
  window.addEventListener("rove-record-replaced", () => {
    forget();
    st.selected = 0;
    render();
  });
  window.addEventListener("rove-board-view", () => {
    st.snapshot = null;
    dropPreview({ redraw: false });
    render();
  });
  window.addEventListener("workspace-layout", () => render());
  window.addEventListener("rove-ranking-change", () => render());
  wirePreviews(render);
  // A match taking or leaving the page empties or refills the overlay.
  let held = matchHolds();
  new MutationObserver(() => {
    if (held === matchHolds()) return;
    held = matchHolds();
    dropPreview({ redraw: false });
    render();
  }).observe(document.documentElement, { attributeFilter: ["class"] });
}

export const RoveAnalysisDisplay = Object.freeze({
  render,
  /** Pointer targets of the drawn marks: {candidate, snapshot, rank, x, y, r, point}. */
  targets: () => parts.overlay?.targets() ?? [],
  settings: () => ({ ...st.settings }),
});

/** Re-points the display's links (the start-up; tests put a stand-in controller in place). */
export function connectDisplay(given) {
  Object.assign(links, given);
}

/** Builds and wires the display. `given`: control, editor, matchLocked. Answers the facade. */
export function startAnalysisDisplay(given) {
  connectDisplay(given);
  loadSettings();
  build();
  wire();
  render();
  return RoveAnalysisDisplay;
}
