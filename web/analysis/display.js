// The analysis display: the shown position's values, the candidate marks over the board and their
// table, the variation preview, playing a candidate, the whole-game graph, the worst-move ranking
// and the progress of an analysis. It reads the controller's `view()` at each redraw and reaches
// the editor only through its bridge object; the page's start-up connects both.
import { RoveAnalysis } from "./records.js";
import * as T from "./display-texts.js";
import { createOverlay } from "./overlay.js";
import { createGraph } from "./graph.js";
import { createRanking } from "./ranking.js";

const SHADES = [["#087ea4", "最善"], ["#bce4a2", "0.5目以内"], ["#f4e684", "2目以内"], ["#f5b47a", "2目超"]];

const st = {
  settings: { ...T.DEFAULT_SETTINGS },
  snapshot: null, // the editor's snapshot, kept until the position, record or view changes
  position: null, // {key, next} of positionAt for the snapshot
  selected: 0,
  preview: null, // {key, rank, item}
  shown: null, // {snapshot, item, moves} of the drawn candidates
  graphMetric: "winrate",
  ranked: null, // {key, sgf, rows} of the last ranking
};

let ui = null;
let overlay = null;

/** The controller ({view, showStatus}), the editor's bridge object, and whether a match holds the page. */
const links = { control: null, editor: null, matchLocked: () => false };
const control = () => links.control;

/** The controller's snapshot of its state, or null without a controller. */
function readView() {
  try {
    return control()?.view?.() ?? null;
  } catch {
    return null;
  }
}
const editor = () => links.editor;

function make(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

function select(id, options, value, label) {
  const wrap = make("label", "ad-field", label);
  const element = make("select");
  element.id = id;
  for (const [v, text] of options) {
    const option = make("option", "", text);
    option.value = String(v);
    element.append(option);
  }
  element.value = String(value);
  wrap.append(element);
  return { wrap, element };
}

// ---- Settings ----

function loadSettings() {
  let v2 = null, v1 = null;
  try {
    v2 = globalThis.localStorage?.getItem(T.SETTINGS_KEY) ?? null;
    if (v2 === null) v1 = globalThis.localStorage?.getItem(T.OLD_SETTINGS_KEY) ?? null;
  } catch { /* storage unavailable: defaults */ }
  st.settings = T.readSettings(v2, v1);
}

function storeSettings() {
  try {
    globalThis.localStorage?.setItem(T.SETTINGS_KEY, JSON.stringify(st.settings));
  } catch { /* kept for this run only */ }
}

// ---- State of the page ----

function matchHolds() {
  return links.matchLocked() || document.documentElement.classList.contains("match-running");
}

function editing() {
  return document.documentElement.classList.contains("editing-mode");
}

function dialogOpen() {
  return Boolean(document.querySelector("dialog[open]"));
}

function snapshotKey(snap) {
  return snap ? `${snap.index}|${snap.path.join(".")}|${snap.sgf}` : "";
}

function currentSnapshot() {
  if (!st.snapshot) {
    try {
      st.snapshot = editor()?.peekAnalysisSnapshot?.() ?? null;
    } catch {
      st.snapshot = null;
    }
  }
  return st.snapshot;
}

function nextMove(snap) {
  const key = snapshotKey(snap);
  if (st.position?.key !== key) {
    let next = null, turn = null;
    try {
      const at = RoveAnalysis.positionAt(snap);
      next = at.next;
      turn = at.state.turn;
    } catch { /* a record the analysis cannot read has no next move */ }
    st.position = { key, next, turn };
  }
  return st.position;
}

function showStatus(text) {
  const owner = control();
  if (typeof owner?.showStatus === "function") owner.showStatus(text);
  else if (ui) {
    ui.status.textContent = text;
    ui.status.hidden = !text;
  }
}

/** The result item shown for the editor's position, or null. */
function shownItem(view, snap) {
  if (!view || !view.matches || !snap || !(view.results instanceof Map)) return null;
  const item = view.results.get(snap.index);
  return item?.result?.rootInfo ? item : null;
}

// ---- Preview ----

function dropPreview({ redraw = true } = {}) {
  if (!st.preview) return;
  st.preview = null;
  overlay.previewing(false);
  editor()?.clearAnalysisPreview?.();
  ui.note.classList.remove("previewing");
  if (redraw) render();
}

function startPreview(candidate, rank) {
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
  overlay.previewing(true);
  ui.note.textContent = T.previewNote(result.applied, result.error !== null && result.applied < moves.length);
  ui.note.classList.add("previewing");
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
      startPreview(candidate, rank);
    }
    return;
  }
  dropPreview({ redraw: false });
  try {
    const point = RoveAnalysis.point(candidate.move, shown.snapshot.size);
    editor().playAnalysisMove(point, shown.snapshot);
  } catch (error) {
    showStatus(error.message);
    render();
  }
}

function selectRank(rank) {
  st.selected = rank;
  for (const row of ui.tbody.rows) row.classList.toggle("selected", Number(row.dataset.rank) === rank);
  const moves = st.shown?.moves ?? [];
  if (moves[rank]) ui.pv.textContent = T.variationLine(moves[rank], rank, st.shown.item.result.isDuringSearch);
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

// ---- Drawing ----

function clearPosition() {
  ui.summary.hidden = true;
  ui.candidates.hidden = true;
  st.shown = null;
  overlay.clear();
}

function drawVisits(view, snap, item) {
  const line = T.visitsLine(item, view?.active ?? null, snap?.index);
  // The controller's visits fields take the line when they exist; this line is the stand-in.
  const value = document.getElementById("analysis-visits");
  const state = document.getElementById("analysis-visits-state");
  ui.visits.hidden = Boolean(value);
  if (value) {
    value.textContent = state ? line.value : `${line.value}　${line.state}`;
    if (state) state.textContent = line.state;
    return;
  }
  ui.visitsValue.textContent = line.value;
  ui.visitsState.textContent = line.state;
}

function drawProgress(view) {
  const line = T.progressLine(view?.active ?? null, Date.now());
  ui.progressLine.hidden = !line;
  ui.progressLine.textContent = line;
  const progress = view?.progress;
  ui.progress.hidden = !progress;
  if (progress) {
    ui.bar.max = Math.max(1, progress.total);
    ui.bar.value = Math.min(progress.done, progress.total);
    ui.barLabel.textContent = T.progressLabel(progress);
  }
}

function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

function tableRow(i) {
  const tr = make("tr");
  tr.dataset.rank = String(i);
  const button = make("button", "ad-move");
  button.type = "button";
  button.dataset.rank = String(i);
  const cell = make("td");
  cell.append(button);
  tr.append(make("td", "num", String(i + 1)), cell, make("td", "num"), make("td", "num"), make("td", "num"),
    make("td", "ad-actual-cell"));
  ui.tbody.append(tr);
  return tr;
}

function drawCandidates(view, snap, item) {
  const at = nextMove(snap);
  const turn = item.turn ?? item.result.rootInfo.currentPlayer ?? at.turn;
  const side = T.viewer(turn, st.settings.perspective);
  const root = item.result.rootInfo;
  const whole = view.active?.scope === "all";
  ui.summary.hidden = whole;
  if (!whole) {
    const s = T.summaryTexts(root, side);
    ui.rateLabel.textContent = s.rateLabel;
    ui.rate.textContent = s.rate;
    ui.scoreLabel.textContent = s.scoreLabel;
    ui.score.textContent = s.score;
  }
  const moves = item.result.moveInfos;
  st.shown = { snapshot: snap, item, moves };
  if (st.selected >= moves.length) st.selected = 0;
  ui.candidates.hidden = false;
  ui.heading.textContent = T.candidateHeading(side);
  ui.actual.textContent = T.actualMoveLine(at.next, moves);
  const actualRank = T.actualRank(at.next, moves);

  // Rows are kept and only their texts change, so that a stream of reports rebuilds nothing.
  const body = ui.tbody;
  while (body.rows.length > moves.length) body.lastElementChild.remove();
  for (let i = 0; i < moves.length; i++) {
    const m = moves[i];
    const values = T.valueTexts(m, side);
    const tr = body.rows[i] ?? tableRow(i);
    tr.classList.toggle("selected", i === st.selected);
    tr.classList.toggle("actual", i + 1 === actualRank);
    const cells = tr.cells;
    setText(cells[1].firstChild, T.vertexText(m.move));
    setText(cells[2], `${values.rate}%`);
    setText(cells[3], values.score);
    setText(cells[4], T.groupedNumber(m.visits));
    setText(cells[5], i + 1 === actualRank ? "実戦" : "");
  }
  ui.pv.textContent = moves.length ? T.variationLine(moves[st.selected], st.selected, item.result.isDuringSearch) : "";

  const shown = T.shownCandidates(moves, st.settings.count);
  ui.note.textContent = T.boardNote(shown.length, moves.length, st.settings.count);
  ui.note.classList.remove("previewing");
  if (matchHolds()) {
    overlay.clear();
    return;
  }
  const size = snap.size;
  const best = moves[0];
  const toMove = T.turnColor(turn) === "W" ? 2 : 1;
  const display = (p) => editor().displayPoint(p);
  const marks = [];
  for (const { candidate, rank } of shown) {
    let point;
    try {
      point = RoveAnalysis.point(candidate.move, size);
    } catch {
      continue;
    }
    const values = T.valueTexts(candidate, side);
    marks.push({
      candidate, rank, point, display: display(point),
      fill: RoveAnalysis.candidateColor(candidate, best, toMove, rank),
      texts: [values.rate, RoveAnalysis.shortVisits(candidate.visits), values.score],
      label: T.markLabel(candidate, rank, side),
      actual: rank + 1 === actualRank,
    });
  }
  let frame = null;
  if (at.next && at.next.move !== "pass") {
    try {
      frame = display(RoveAnalysis.point(at.next.move, size));
    } catch { /* no frame for an unreadable vertex */ }
  }
  overlay.render({ geometry: snap.geometry, size, detail: st.settings.detail, snapshot: snap, marks, frame });
}

function drawGraph(view, snap) {
  const context = view?.context;
  const results = view?.results instanceof Map ? view.results : new Map();
  ui.run.hidden = !context;
  if (context) ui.run.textContent = T.runLine(context, results.size, Boolean(view.analyzing));
  const current = view?.matches && snap ? snap.index : null;
  graph.render(results, st.graphMetric, view?.active?.plan ?? [], current);
}

function drawRanking(view) {
  const context = view?.context;
  const results = view?.results;
  if (!context || context.analysisRun?.scope !== "all" || !(results instanceof Map) || !results.size) {
    ranking.render(null);
    return;
  }
  // The ranking reads the whole record: only a change of the values it compares recomputes it.
  const metric = ranking.metric();
  let key = `${metric}|${context.snapshot.path?.join(".")}|`;
  for (const [index, item] of results) key += `${index}:${item.result?.rootInfo?.winrate}:${item.result?.rootInfo?.scoreLead};`;
  if (st.ranked?.key !== key || st.ranked.sgf !== context.snapshot.sgf) {
    let rows = [];
    try {
      rows = RoveAnalysis.worstMoves(context.snapshot, results, metric);
    } catch { /* a context the ranking cannot read ranks nothing */ }
    st.ranked = { key, sgf: context.snapshot.sgf, rows };
  }
  ranking.render(st.ranked.rows, Boolean(view.analyzing), Boolean(view.matches));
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
  if (!ui) return;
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

// ---- Building ----

let graph = null;
let ranking = null;

function goTo(index) {
  const view = readView();
  if (!view?.context || !view.matches) {
    showStatus(T.MSG_OTHER_RECORD);
    return;
  }
  try {
    editor().analysisAt(index, view.context.snapshot.sgf);
  } catch (error) {
    showStatus(error.message);
  }
}

function build() {
  const body = make("div", "analysis-display-body");
  const position = make("section", "ad-position");
  const summary = make("dl", "ad-summary");
  const rateLabel = make("dt"), rate = make("dd", "ad-big"), scoreLabel = make("dt"), score = make("dd", "ad-big");
  summary.append(rateLabel, rate, scoreLabel, score);
  summary.hidden = true;
  const visits = make("p", "ad-visits", "訪問数 ");
  const visitsValue = make("span", "ad-visits-value", "—");
  const visitsState = make("span", "ad-visits-state", "未解析");
  visits.append(visitsValue, " ", visitsState);
  const progressLine = make("p", "ad-progress-line");
  progressLine.hidden = true;
  const progress = make("div", "ad-progress");
  progress.hidden = true;
  const bar = make("progress");
  const barLabel = make("span", "ad-progress-label");
  progress.append(bar, barLabel);
  const status = make("p", "ad-status");
  status.hidden = true;
  position.append(summary, visits, progressLine, progress, status);

  const settings = make("div", "ad-settings");
  const count = select("analysis-candidate-count", T.COUNTS.map((n) => [n, n === -1 ? "∞" : `${n}手`]), st.settings.count, "盤上の候補 ");
  const detail = select("analysis-candidate-detail", [[2, "勝率・目数差"], [3, "勝率・訪問数・目数差"]], st.settings.detail, "表示 ");
  const perspective = select("analysis-perspective", [["turn", "手番側"], ["black", "黒"]], st.settings.perspective, "視点 ");
  settings.append(count.wrap, detail.wrap, perspective.wrap);
  const onSetting = () => {
    const c = Number(count.element.value), d = Number(detail.element.value), p = perspective.element.value;
    if (T.COUNTS.includes(c)) st.settings.count = c;
    if (T.DETAILS.includes(d)) st.settings.detail = d;
    if (T.PERSPECTIVES.includes(p)) st.settings.perspective = p;
    storeSettings();
    dropPreview({ redraw: false });
    render();
  };
  for (const s of [count, detail, perspective]) s.element.addEventListener("change", onSetting);

  const candidates = make("section", "ad-candidates");
  candidates.hidden = true;
  const heading = make("h3", "ad-title");
  const legend = make("div", "ad-legend");
  for (const [color, text] of SHADES) {
    const chip = make("span", "ad-chip", text);
    chip.style.setProperty("--chip", color);
    legend.append(chip);
  }
  const actual = make("p", "ad-actual");
  const table = make("table", "ad-table ad-candidate-table");
  const head = make("tr");
  for (const text of ["順位", "候補", "勝率", "目数差", "訪問数", ""]) head.append(make("th", "", text));
  table.append(make("thead"));
  table.tHead.append(head);
  const tbody = make("tbody");
  table.append(tbody);
  const scroll = make("div", "ad-table-scroll");
  scroll.append(table);
  const pv = make("p", "ad-pv");
  const note = make("p", "ad-note ad-board-note");
  candidates.append(heading, legend, actual, scroll, pv, note);

  const graphBox = make("section", "ad-graph");
  const graphHead = make("div", "ad-row");
  graphHead.append(make("h3", "ad-title", "解析グラフ"));
  const metric = select("analysis-graph-metric", [["winrate", "黒勝率"], ["scoreLead", "黒目数差"]], st.graphMetric, "");
  metric.element.setAttribute("aria-label", "グラフの値");
  metric.element.addEventListener("change", () => {
    st.graphMetric = metric.element.value === "scoreLead" ? "scoreLead" : "winrate";
    render();
  });
  graphHead.append(metric.wrap);
  const run = make("p", "ad-run");
  run.hidden = true;
  graph = createGraph(goTo);
  graphBox.append(graphHead, run, graph.element);
  ranking = createRanking(goTo);

  body.append(position, settings, candidates, graphBox, ranking.element);
  ui = {
    body, summary, rateLabel, rate, scoreLabel, score, visits, visitsValue, visitsState, progressLine, progress, bar,
    barLabel, status, candidates, heading, actual, tbody, pv, note,
  };
  ui.run = run;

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
    if (found && st.preview?.rank !== found.rank) {
      dropPreview({ redraw: false });
      startPreview(found.candidate, found.rank);
    }
  });
  tbody.addEventListener("pointerout", (event) => {
    const button = event.target.closest("button.ad-move");
    if (!button || event.pointerType === "touch" || button.contains(event.relatedTarget)) return;
    dropPreview();
  });
  tbody.addEventListener("focusin", (event) => {
    const button = event.target.closest("button.ad-move");
    const found = button && candidateOf(button);
    if (found && st.preview?.rank !== found.rank) {
      dropPreview({ redraw: false });
      startPreview(found.candidate, found.rank);
    }
  });
  tbody.addEventListener("focusout", (event) => {
    if (!tbody.contains(event.relatedTarget)) dropPreview();
  });
}

function wire() {
  overlay = createOverlay({
    hover: (target) => {
      if (st.preview?.rank === target.rank) return;
      dropPreview({ redraw: false });
      startPreview(target.candidate, target.rank);
    },
    leave: () => dropPreview(),
    activate: (target, how) => activate(target.candidate, target.rank, how),
  });
  const forget = () => {
    st.snapshot = null;
    if (st.preview) {
      st.preview = null;
      overlay.previewing(false);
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
  window.addEventListener("blur", () => dropPreview());
  window.addEventListener("keydown", onKey);
  // A press on the board itself (not on a mark) ends a preview, also one a touch left standing.
  document.getElementById("board")?.addEventListener("pointerdown", () => dropPreview());
  document.getElementById("board")?.parentElement?.addEventListener("pointerleave", (event) => {
    if (event.pointerType !== "touch" && st.preview && !ui.tbody.contains(event.relatedTarget)) dropPreview();
  });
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
  targets: () => overlay?.targets() ?? [],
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
