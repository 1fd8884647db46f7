// The worst-move ranking of a whole-game run: one table per colour, with its metric selector.
import { rankingNote, rankingRows, EMPTY_RANKING } from "./display-texts.js";

function make(tag, className, text) {
  const element = document.createElement(tag);
  if (className) element.className = className;
  if (text !== undefined) element.textContent = text;
  return element;
}

/** Creates the section; `choose(index)` goes to a position after a move. */
export function createRanking(choose) {
  const section = make("section", "ad-ranking");
  section.hidden = true;
  const head = make("div", "ad-row");
  head.append(make("h3", "ad-title", "悪手ランキング"));
  const selectLabel = make("label", "ad-field", "基準 ");
  const select = make("select");
  select.id = "analysis-ranking-metric";
  for (const [value, text] of [["winrate", "勝率"], ["score", "目数"]]) {
    const option = make("option", "", text);
    option.value = value;
    select.append(option);
  }
  select.value = "winrate";
  select.addEventListener("change", () => window.dispatchEvent(new Event("rove-ranking-change")));
  selectLabel.append(select);
  head.append(selectLabel);
  const note = make("p", "ad-note");
  const tables = make("div", "ad-ranking-tables");
  section.append(head, note, tables);

  tables.addEventListener("click", (event) => {
    const button = event.target.closest("button[data-index]");
    if (button && !button.disabled) choose(Number(button.dataset.index));
  });

  function table(color, rows, enabled) {
    const box = make("div", "ad-ranking-side");
    box.dataset.color = color;
    box.append(make("h4", "", color === "B" ? "黒" : "白"));
    const list = rankingRows(rows, color);
    if (!list.length) {
      box.append(make("p", "ad-empty", EMPTY_RANKING));
      return box;
    }
    const t = make("table", "ad-table");
    const header = make("tr");
    for (const text of ["順位", "手", "目数", "勝率"]) header.append(make("th", "", text));
    t.append(make("thead"));
    t.tHead.append(header);
    const body = make("tbody");
    for (const row of list) {
      const tr = make("tr");
      const cell = make("td");
      const button = make("button", "btn small", row.button);
      button.type = "button";
      button.dataset.index = String(row.index);
      button.disabled = !enabled;
      cell.append(button);
      tr.append(make("td", "num", String(row.rank)), cell, make("td", "num", row.loss), make("td", "num", row.winrateLoss));
      body.append(tr);
    }
    t.append(body);
    const scroll = make("div", "ad-table-scroll");
    scroll.append(t);
    box.append(scroll);
    return box;
  }

  /** Shows `rows` (worstMoves output) or hides the section when `rows` is null. */
  let last = null;

  function render(rows, analyzing, matches) {
    if (!rows) {
      section.hidden = true;
      last = null;
      return;
    }
    section.hidden = false;
    if (last && last.rows === rows && last.analyzing === analyzing && last.matches === matches && last.metric === select.value) return;
    last = { rows, analyzing, matches, metric: select.value };
    note.textContent = rankingNote(select.value, analyzing);
    tables.replaceChildren(table("B", rows, matches), table("W", rows, matches));
  }

  return { element: section, render, metric: () => select.value };
}
