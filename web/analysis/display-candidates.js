// The candidates of the shown position: their table (rows kept across reports), the chosen
// candidate's variation line, the note on how many are on the board, and the marks the overlay
// draws over the board.
import { RoveAnalysis } from "./records.js";
import * as T from "./display-texts.js";
import { editor, make, matchHolds, nextMove, parts, st, ui } from "./display-state.js";
import { drawSummary } from "./display-position.js";

const SHADES = [["#087ea4", "最善"], ["#bce4a2", "0.5目以内"], ["#f4e684", "2目以内"], ["#f5b47a", "2目超"]];

export function buildCandidates() {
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
  Object.assign(ui, { candidates, heading, actual, tbody, pv, note });
  return candidates;
}

/** Marks the table row of `rank` as chosen and shows its variation. */
export function selectRank(rank) {
  st.selected = rank;
  for (const row of ui.tbody.rows) row.classList.toggle("selected", Number(row.dataset.rank) === rank);
  const moves = st.shown?.moves ?? [];
  if (moves[rank]) ui.pv.textContent = T.variationLine(moves[rank], rank, st.shown.item.result.isDuringSearch);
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

/** The table's rows, kept and only their texts changed, so that a stream of reports rebuilds nothing. */
function drawTable(moves, side, actualRank) {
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
}

/** The marks of the `shown` candidates over the board, and the frame of the move actually played next. */
function drawMarks(snap, moves, shown, { side, turn, next, actualRank }) {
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
  if (next && next.move !== "pass") {
    try {
      frame = display(RoveAnalysis.point(next.move, size));
    } catch { /* no frame for an unreadable vertex */ }
  }
  parts.overlay.render({ geometry: snap.geometry, size, detail: st.settings.detail, snapshot: snap, marks, frame });
}

/** The shown position's values, its candidate table and, unless a match holds the page, its marks. */
export function drawCandidates(view, snap, item) {
  const at = nextMove(snap);
  const turn = item.turn ?? item.result.rootInfo.currentPlayer ?? at.turn;
  const side = T.viewer(turn, st.settings.perspective);
  drawSummary(item.result.rootInfo, side, view.active?.scope === "all");
  const moves = item.result.moveInfos;
  st.shown = { snapshot: snap, item, moves };
  if (st.selected >= moves.length) st.selected = 0;
  ui.candidates.hidden = false;
  ui.heading.textContent = T.candidateHeading(side);
  ui.actual.textContent = T.actualMoveLine(at.next, moves);
  const actualRank = T.actualRank(at.next, moves);
  drawTable(moves, side, actualRank);
  ui.pv.textContent = moves.length ? T.variationLine(moves[st.selected], st.selected, item.result.isDuringSearch) : "";

  const shown = T.shownCandidates(moves, st.settings.count);
  ui.note.textContent = T.boardNote(shown.length, moves.length, st.settings.count);
  ui.note.classList.remove("previewing");
  if (matchHolds()) {
    parts.overlay.clear();
    return;
  }
  drawMarks(snap, moves, shown, { side, turn, next: at.next, actualRank });
}
