// The move strip: a small graph of the main line and its variations, one row per lane.
import { S, el } from "./state.js";
import { catalog, lineEntry, linePath } from "./lines.js";
import { chooseLine, mainline } from "./navigation.js";

export const STEP = 40;
export const ROW = 46;
const CHIP_LIMIT = 200;
const CHIPS_BEFORE = 80;
const LANE_LIMIT = 10;

/** The strip's layout (no document needed): rows, chips and connectors. */
export function stripLayout() {
  const entries = catalog();
  const current = S.route[S.index];
  const selected = lineEntry(S.route[S.route.length - 1]);
  const shown = entries.filter((e) => e.lane <= LANE_LIMIT || e.lane === selected.lane);
  const lanes = [...new Set(shown.map((e) => e.lane))].sort((a, b) => a - b);
  const rowOf = new Map(lanes.map((lane, i) => [lane, i]));
  const chips = [];
  const connectors = [];
  let longest = 0;
  for (const entry of shown) {
    const path = linePath(entry);
    longest = Math.max(longest, path.length);
    const firstColumn = entry.number === 0 ? 0 : path.indexOf(entry.anchor);
    const row = rowOf.get(entry.lane);
    const here = path.indexOf(current);
    const from = Math.max(firstColumn, here - CHIPS_BEFORE);
    const to = Math.min(path.length, from + CHIP_LIMIT);
    let count = 0;
    for (let i = 0; i < to; i++) {
      const node = path[i];
      if (node.props.B || node.props.W) count++;
      if (i < from) continue;
      chips.push({ entry, node, column: i, row, count, white: Boolean(node.props.W), current: node === current });
    }
    if (entry.number !== 0) {
      const x = (firstColumn - 1) * STEP + 12;
      const y = row * ROW + 23;
      const parentLine = lineEntry(S.parentIndex.get(entry.anchor));
      const parentRow = rowOf.get(parentLine.lane);
      const d = parentRow !== undefined
        ? `M${x} ${parentRow * ROW + 23}H${x + 18}V${y}H${x + STEP}`
        : `M${x + 18} ${y - 16}V${y}H${x + STEP}`;
      connectors.push(d);
    }
  }
  return { entries, selected, lanes, chips, connectors, width: longest * STEP + 6, height: lanes.length * ROW };
}

function lineName(entry) {
  return entry.number === 0 || entry.lane === 0 ? "本譜" : `変化${entry.lane}`;
}

export function routeText(selected) {
  if (S.insertion) return "挿入中：終了すると元の続きにつながります。";
  return `${selected.label}：${selected.lane === 0 ? "本譜" : `変化${selected.lane}`}を表示中`;
}

/** Rebuilds the strip, the route text and the line picker. */
export function drawMoveStrip() {
  const strip = el("move-strip");
  if (!strip) return;
  const layout = stripLayout();
  const inserting = Boolean(S.insertion);
  const info = el("route-info");
  if (info) info.textContent = routeText(layout.selected);

  const picker = el("line-picker");
  if (picker) {
    picker.replaceChildren(...layout.entries.map((entry) => {
      const option = document.createElement("option");
      option.value = String(entry.number);
      option.textContent = entry.number === 0 ? "本譜" : `変化${entry.lane}（${entry.start}手〜）`;
      return option;
    }));
    picker.value = String(layout.selected.number);
    picker.disabled = inserting;
  }

  const block = el("tree-block");
  const single = S.route.length <= 1;
  if (block) block.hidden = single;
  const placeholder = el("tree-empty");
  if (placeholder) placeholder.hidden = !single;

  const titles = document.createElement("div");
  titles.className = "strip-titles";
  for (const lane of layout.lanes) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "strip-title";
    if (lane === layout.selected.lane) button.classList.add("active-line");
    button.disabled = inserting;
    button.textContent = lane === 0 ? "本譜" : `変化${lane}`;
    button.title = lane === 0 ? "本譜へ戻ります" : "クリックするたびに、この行の次の分岐へ移動します";
    button.dataset.lane = String(lane);
    titles.append(button);
  }

  const viewport = document.createElement("div");
  viewport.className = "strip-viewport";
  const graph = document.createElement("div");
  graph.className = "strip-graph";
  const oldViewport = strip.querySelector(".strip-viewport");
  const viewportWidth = oldViewport ? oldViewport.clientWidth : 0;
  const width = Math.max(layout.width, viewportWidth);
  graph.style.width = `${width}px`;
  graph.style.height = `${layout.height}px`;
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("width", String(width));
  svg.setAttribute("height", String(layout.height));
  svg.setAttribute("class", "strip-lines");
  for (const d of layout.connectors) {
    const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("d", d);
    svg.append(path);
  }
  graph.append(svg);
  let currentLeft = -1;
  const chipEntries = [];
  for (const chip of layout.chips) {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "chip";
    if (chip.white) button.classList.add("white");
    if (chip.current) {
      button.classList.add("current");
      currentLeft = chip.column * STEP;
    }
    button.disabled = inserting;
    button.style.left = `${chip.column * STEP}px`;
    button.style.top = `${chip.row * ROW + 11}px`;
    button.textContent = String(chip.count);
    button.title = `${lineName(chip.entry)} ${chip.count}手の局面へ移動します`;
    button.dataset.chip = String(chipEntries.length);
    chipEntries.push(chip);
    graph.append(button);
  }
  viewport.append(graph);
  strip.replaceChildren(titles, viewport);
  strip._chips = chipEntries;
  strip._lanes = layout;
  if (currentLeft >= 0) {
    const half = (viewport.clientWidth || viewportWidth) / 2;
    viewport.scrollLeft = Math.max(0, currentLeft - half);
  }
}

/** One delegated click handler for the strip's buttons. */
export function wireMoveStrip() {
  const strip = el("move-strip");
  if (!strip) return;
  strip.addEventListener("click", (event) => {
    const button = event.target.closest("button");
    if (!button || button.disabled) return;
    if (button.dataset.chip !== undefined) {
      const chip = strip._chips?.[Number(button.dataset.chip)];
      if (chip) chooseLine(chip.entry, chip.node);
      return;
    }
    if (button.dataset.lane !== undefined) {
      const lane = Number(button.dataset.lane);
      if (lane === 0) {
        mainline();
        return;
      }
      const move = S.frames[S.index]?.move ?? 0;
      const inLane = S.branchCatalog.filter((e) => e.lane === lane);
      const entry = inLane.find((e) => e.start > move) ?? inLane[0];
      if (entry) chooseLine(entry, entry.anchor);
    }
  });
}
