// The move strip: a small graph of the main line and its variations, one row per lane.
import { S, el } from "./state.js";
import { catalog, lineEntry, linePath } from "./lines.js";

export const STEP = 40;
export const ROW = 46;
const CHIP_LIMIT = 200;
const CHIPS_BEFORE = 80;
const LANE_LIMIT = 10;

/** The strip's layout (no document needed): rows, chips and connectors. */
export function stripLayout(recompute = true) {
  const entries = recompute ? catalog() : S.branchCatalog;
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

/** Writes a DOM property only when the value last written differs (reads no DOM state). */
function setIfChanged(target, key, value) {
  const memo = target._memo ?? (target._memo = {});
  if (memo[key] === value) return;
  memo[key] = value;
  target[key] = value;
}

/** The strip's lasting elements: titles, a scrolling viewport, the graph with its connector layer. */
function skeleton(strip) {
  if (strip._parts) return strip._parts;
  const titles = document.createElement("div");
  titles.className = "strip-titles";
  const viewport = document.createElement("div");
  viewport.className = "strip-viewport";
  const graph = document.createElement("div");
  graph.className = "strip-graph";
  const svg = document.createElementNS("http://www.w3.org/2000/svg", "svg");
  svg.setAttribute("class", "strip-lines");
  graph.append(svg);
  viewport.append(graph);
  strip.replaceChildren(titles, viewport);
  const parts = { titles, viewport, graph, svg, chips: new Map(), width: -1, scrollLeft: 0, layout: null };
  strip._parts = parts;
  // The viewport's width is kept by an observer, so that rebuilding never forces a layout.
  if (typeof ResizeObserver === "function") {
    new ResizeObserver((entries) => {
      const width = entries[entries.length - 1].contentRect.width;
      const grew = width > parts.width;
      parts.width = width;
      if (grew) parts.graph.style.minWidth = `${width}px`;
      if (grew) scheduleChips(parts);
    }).observe(viewport);
  }
  viewport.addEventListener("scroll", () => {
    parts.scrollLeft = viewport.scrollLeft;
    if (!parts.scrollPending && !covered(parts)) scheduleChips(parts);
  }, { passive: true });
  return parts;
}

/** Columns whose chips exist: the visible ones and one viewport's width on either side. */
function chipWindow(parts) {
  const left = parts.scrollPending ? parts.scrollTo : parts.scrollLeft;
  const width = Math.max(parts.width, STEP);
  return { from: Math.floor((left - width) / STEP), to: Math.ceil((left + 2 * width) / STEP) };
}

/** Whether the chips made cover the visible columns. */
function covered(parts) {
  const made = parts.made;
  if (!made) return false;
  const first = Math.floor(parts.scrollLeft / STEP);
  const last = Math.ceil((parts.scrollLeft + parts.width) / STEP);
  return first >= made.from && last <= made.to;
}

/** Redraws the chips of the last layout at the next frame (after a scroll or a wider viewport). */
function scheduleChips(parts) {
  if (parts.chipsPending || !parts.layout) return;
  parts.chipsPending = true;
  requestAnimationFrame(() => {
    parts.chipsPending = false;
    if (parts.layout) drawChips(parts, parts.layout, parts.inserting);
  });
}

/** The line picker: one option per line, rebuilt only when the lines changed. */
function drawPicker(picker, layout, inserting) {
  const options = layout.entries.map((entry) => (entry.number === 0 ? "本譜" : `変化${entry.lane}（${entry.start}手〜）`));
  const shown = picker._texts ?? [];
  const same = shown.length === options.length && options.every((t, i) => shown[i] === t);
  if (!same) {
    picker._texts = options;
    picker.replaceChildren(...options.map((text, i) => {
      const option = document.createElement("option");
      option.value = String(i);
      option.textContent = text;
      return option;
    }));
  }
  const value = String(layout.selected.number);
  if (picker.value !== value) picker.value = value;
  picker.disabled = inserting;
}

/** The row titles, one button per lane. */
function drawTitles(parts, layout, inserting) {
  parts.titles.replaceChildren(...layout.lanes.map((lane) => {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "strip-title";
    if (lane === layout.selected.lane) button.classList.add("active-line");
    button.disabled = inserting;
    button.textContent = lane === 0 ? "本譜" : `変化${lane}`;
    button.title = lane === 0 ? "本譜へ戻ります" : "クリックするたびに、この行の次の分岐へ移動します";
    button.dataset.lane = String(lane);
    return button;
  }));
}

/** The graph's size (at least the viewport's width) and its connectors. */
function drawConnectors(parts, layout, viewportWidth) {
  const width = Math.max(layout.width, viewportWidth);
  parts.graph.style.width = `${width}px`;
  parts.graph.style.height = `${layout.height}px`;
  parts.svg.setAttribute("width", String(width));
  parts.svg.setAttribute("height", String(layout.height));
  parts.svg.replaceChildren(...layout.connectors.map((d) => {
    const path = document.createElementNS("http://www.w3.org/2000/svg", "path");
    path.setAttribute("d", d);
    return path;
  }));
}

/**
 * The chip buttons of the columns near the visible ones, kept per Node and only updated, so a long
 * record keeps a few hundred buttons however many moves and variations it has.
 */
function drawChips(parts, layout, inserting) {
  const old = parts.chips;
  const kept = new Map();
  const fresh = [];
  const made = chipWindow(parts);
  parts.made = made;
  for (const chip of layout.chips) {
    if (chip.column < made.from || chip.column > made.to) continue;
    let button = old.get(chip.node);
    if (button) old.delete(chip.node);
    else {
      button = document.createElement("button");
      button.type = "button";
      fresh.push(button);
    }
    kept.set(chip.node, button);
    button._chip = chip;
    setIfChanged(button, "className", `chip${chip.white ? " white" : ""}${chip.current ? " current" : ""}`);
    setIfChanged(button, "disabled", inserting);
    const left = `${chip.column * STEP}px`;
    const top = `${chip.row * ROW + 11}px`;
    if (button._left !== left) { button.style.left = left; button._left = left; }
    if (button._top !== top) { button.style.top = top; button._top = top; }
    const text = String(chip.count);
    if (button._text !== text) { button.textContent = text; button._text = text; }
    setIfChanged(button, "title", `${lineName(chip.entry)} ${chip.count}手の局面へ移動します`);
  }
  for (const button of old.values()) button.remove();
  if (fresh.length) parts.graph.append(...fresh);
  parts.chips = kept;
}

/** The current chip's left edge, or −1. */
function currentLeftOf(layout) {
  const chip = layout.chips.find((c) => c.current);
  return chip ? chip.column * STEP : -1;
}

/** Centres the current chip once the frame is laid out (setting the scroll position now would force it). */
function centreCurrent(parts, currentLeft, viewportWidth) {
  if (currentLeft < 0) return;
  parts.scrollTo = Math.max(0, currentLeft - viewportWidth / 2);
  if (parts.scrollPending) return;
  parts.scrollPending = true;
  requestAnimationFrame(() => {
    parts.scrollPending = false;
    parts.viewport.scrollLeft = parts.scrollTo;
    parts.scrollLeft = parts.viewport.scrollLeft;
    if (!covered(parts)) drawChips(parts, parts.layout, parts.inserting);
  });
}

/**
 * Rebuilds the strip, the route text and the line picker. They are drawn only while shown (a hidden
 * pane's strip is drawn when the pane opens: "workspace-layout" redraws it), the graph only near the
 * visible columns; chip buttons of Nodes that stay on the strip are kept and only updated,
 * so a refresh after one move touches few elements.
 */
export function drawMoveStrip(recompute = true) {
  const strip = el("move-strip");
  if (!strip) return;
  if (recompute) catalog();
  const block = el("tree-block");
  const single = S.route.length <= 1;
  if (block) setIfChanged(block, "hidden", single);
  const placeholder = el("tree-empty");
  if (placeholder) setIfChanged(placeholder, "hidden", !single);

  const parts = skeleton(strip);
  if (strip.closest("[hidden]")) {
    // Nothing of a hidden strip is kept or laid out (the line picker and route text beside it are
    // hidden with it): its buttons would only hold memory and layout time.
    if (parts.layout) {
      parts.layout = null;
      parts.made = null;
      for (const button of parts.chips.values()) button.remove();
      parts.chips.clear();
      parts.svg.replaceChildren();
    }
    return;
  }
  const layout = stripLayout(false);
  const inserting = Boolean(S.insertion);
  const info = el("route-info");
  const route = routeText(layout.selected);
  if (info && info.textContent !== route) info.textContent = route;
  const picker = el("line-picker");
  if (picker) drawPicker(picker, layout, inserting);

  // A strip coming into view measures its viewport once; afterwards the observer keeps the width.
  if (!parts.layout || parts.width <= 0) parts.width = parts.viewport.clientWidth;
  parts.layout = layout;
  parts.inserting = inserting;
  drawTitles(parts, layout, inserting);
  const viewportWidth = parts.width;
  drawConnectors(parts, layout, viewportWidth);
  centreCurrent(parts, currentLeftOf(layout), viewportWidth);
  drawChips(parts, layout, inserting);
}
