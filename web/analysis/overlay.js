// The candidate overlay: a transparent vector layer laid exactly over the board canvas, in the
// board's own logical units (view box 0 0 extent extent). Marks are focusable buttons; pointer
// targets are circles of 0.52 of the grid spacing around each mark's centre.
const NS = "http://www.w3.org/2000/svg";
const FONT = "Arial, Helvetica, sans-serif";
const MIN_TEXT_PX = 10;

let measurer = null;

/** Width of a text in weight 800 at `size` units (canvas text metrics, no layout). */
function textWidth(text, size) {
  if (!measurer) {
    const surface = typeof OffscreenCanvas === "function" ? new OffscreenCanvas(1, 1) : document.createElement("canvas");
    measurer = surface.getContext("2d");
    measurer.font = `800 100px ${FONT}`;
  }
  return (measurer.measureText(text).width * size) / 100;
}

function node(name, attrs, parent) {
  const element = document.createElementNS(NS, name);
  for (const key in attrs) element.setAttribute(key, attrs[key]);
  if (parent) parent.appendChild(element);
  return element;
}

function fit(number) {
  return Math.round(number * 1000) / 1000;
}

/** A centred text line, squeezed to 0.80 gap when wider; never smaller than `least` units. */
function label(parent, text, x, y, wanted, color, gap, least = 0) {
  const size = Math.max(wanted, least);
  const attrs = { x: fit(x), y: fit(y), "font-size": fit(size), fill: color, class: "mark-text" };
  if (textWidth(text, size) > 0.8 * gap) {
    attrs.textLength = fit(0.8 * gap);
    attrs.lengthAdjust = "spacingAndGlyphs";
  }
  node("text", attrs, parent).textContent = text;
}

/** The overlay's layer over the board's wrapper, made (again) when the wrapper is new. */
function ensure(o) {
  const board = document.getElementById("board");
  const wrap = board?.parentElement;
  if (!wrap) return null;
  if (o.svg && o.svg.parentElement === wrap) return o.svg;
  o.svg = node("svg", { class: "analysis-overlay", "aria-label": "候補手", role: "group" });
  wrap.classList.add("analysis-overlay-host");
  wrap.appendChild(o.svg);
  // The wheel steps through moves on the board: hand wheel turns over a mark on to it.
  o.svg.addEventListener("wheel", (event) => {
    const copy = new WheelEvent("wheel", event);
    if (!board.dispatchEvent(copy)) event.preventDefault();
  }, { passive: false });
  return o.svg;
}

function clear(o) {
  o.targets = [];
  if (o.svg) {
    o.svg.replaceChildren();
    o.svg.classList.remove("previewing");
  }
}

/** A mark's pointer, focus and key events, handed to the handlers with the mark's target. */
function wire(o, group, target) {
  const { handlers } = o;
  group.addEventListener("pointerenter", (event) => {
    if (event.pointerType !== "touch") handlers.hover(target, "pointer");
  });
  group.addEventListener("pointerleave", (event) => {
    if (event.pointerType !== "touch") handlers.leave("pointer");
  });
  let pressedBy = "mouse";
  group.addEventListener("pointerdown", (event) => {
    pressedBy = event.pointerType || "mouse";
    // The focus that follows a press (on touch screens a moment after it) is the press's own:
    // the click decides what happens.
    o.pressedAt = performance.now();
  });
  group.addEventListener("click", (event) => {
    event.stopPropagation();
    handlers.activate(target, pressedBy === "touch" ? "touch" : "click");
  });
  group.addEventListener("focus", () => {
    o.focusedMove = target.candidate.move;
    if (!o.quietFocus && performance.now() - o.pressedAt > 1500) handlers.hover(target, "focus");
  });
  group.addEventListener("blur", () => {
    o.focusedMove = null;
    if (!o.quietFocus) handlers.leave("focus");
  });
  const keys = (event) => {
    if (event.key !== "Enter" && event.key !== " ") return;
    event.preventDefault();
    event.stopPropagation();
    if (event.type === "keydown" && !event.repeat) handlers.activate(target, "key");
  };
  group.addEventListener("keydown", keys);
  group.addEventListener("keyup", keys);
}

/** One mark's drawing at (x, y): the disc, its texts, the rank badge and the pointer target. */
function drawMark(group, mark, x, y, gap, detail, least) {
  const i = mark.rank;
  const best = i === 0;
  node("circle", {
    class: "mark-disc", cx: fit(x), cy: fit(y), r: fit(0.49 * gap), fill: mark.fill,
    stroke: best ? "#045771" : "#748839", "stroke-width": best ? 1.8 : 1.2,
    "stroke-opacity": fit(Math.max(0.12, 1 / (1 + 0.6 * i))),
  }, group);
  const color = best ? "#ffffff" : "#071f18";
  const [rate, visits, score] = mark.texts;
  if (detail === 3) {
    label(group, rate, x, y - 0.28 * gap, 0.36 * gap, color, gap, least);
    label(group, visits, x, y + 0.055 * gap, 0.31 * gap, color, gap, least);
    label(group, score, x, y + 0.35 * gap, 0.31 * gap, color, gap, least);
  } else {
    label(group, rate, x, y - 0.2 * gap, 0.39 * gap, color, gap, least);
    label(group, score, x, y + 0.22 * gap, 0.39 * gap, color, gap, least);
  }
  const width = mark.actual ? 0.85 : i + 1 >= 100 ? 0.5 : i + 1 >= 10 ? 0.38 : 0.28;
  node("rect", {
    class: "mark-badge", x: fit(x + 0.32 * gap), y: fit(y - 0.65 * gap), width: fit(width * gap), height: fit(0.3 * gap),
    rx: fit(0.07 * gap), fill: "#ffffff", stroke: "#31554a", "stroke-width": 0.5,
  }, group);
  const badge = node("text", {
    class: "mark-text badge-text", x: fit(x + 0.32 * gap + (width * gap) / 2), y: fit(y - 0.5 * gap),
    "font-size": fit(0.24 * gap), fill: "#154b43",
  }, group);
  badge.textContent = mark.actual ? `実・${i + 1}` : String(i + 1);
  node("circle", { class: "mark-hit", cx: fit(x), cy: fit(y), r: fit(0.52 * gap) }, group);
}

/** The gold frame around the move actually played next, at display point `at`. */
function drawFrame(at, { start, gap }, size) {
  const x = start + (at % size) * gap;
  const y = start + Math.floor(at / size) * gap;
  const frame = node("g", { class: "actual-frame", "aria-hidden": "true" });
  const side = 0.94 * gap;
  for (const [stroke, width] of [["#493600", 0.13 * gap], ["#ffd447", 0.065 * gap]]) {
    node("rect", {
      x: fit(x - side / 2), y: fit(y - side / 2), width: fit(side), height: fit(side), rx: fit(0.15 * gap),
      fill: "none", stroke, "stroke-width": fit(width),
    }, frame);
  }
  return frame;
}

/**
 * Draws the marks. model: {geometry, detail, snapshot, marks: [{candidate, rank, display, fill,
 * texts: [rate, visits, score], label, actual}], frame: display Point or null, size}. A mark that
 * had the focus keeps it across the redraw.
 */
function render(o, model) {
  const layer = ensure(o);
  if (!layer) return;
  const hadFocus = o.focusedMove !== null && layer.contains(document.activeElement);
  const { extent, start, gap } = model.geometry;
  const size = model.size;
  layer.setAttribute("viewBox", `0 0 ${extent} ${extent}`);
  layer.classList.remove("previewing");
  // On a small board the values keep a readable size on screen: 10 px at the least.
  const shown = layer.getBoundingClientRect().width;
  const least = shown > 0 ? (MIN_TEXT_PX * extent) / shown : 0;
  const parts = [];
  o.targets = [];
  let refocus = null;
  // Lower ranks first, so that the best candidates and their badges lie on top.
  for (let k = model.marks.length - 1; k >= 0; k--) {
    const mark = model.marks[k];
    const i = mark.rank;
    const x = start + (mark.display % size) * gap;
    const y = start + Math.floor(mark.display / size) * gap;
    const target = { candidate: mark.candidate, snapshot: model.snapshot, rank: i, x, y, r: 0.52 * gap, point: mark.point };
    o.targets.unshift(target);
    const group = node("g", { class: "analysis-mark", role: "button", tabindex: "0", "aria-label": mark.label });
    group.dataset.rank = String(i + 1);
    group.dataset.move = mark.candidate.move;
    drawMark(group, mark, x, y, gap, model.detail, least);
    wire(o, group, target);
    if (hadFocus && mark.candidate.move === o.focusedMove) refocus = group;
    parts.push(group);
  }
  if (model.frame !== null && model.frame !== undefined) parts.push(drawFrame(model.frame, model.geometry, size));
  o.quietFocus = true;
  try {
    layer.replaceChildren(...parts);
    if (refocus) refocus.focus();
  } finally {
    o.quietFocus = false;
  }
  if (!refocus) o.focusedMove = null;
}

/**
 * Creates the overlay inside the board's wrapper. `handlers`: hover(target, how), leave(how),
 * activate(target, how), each given a target {candidate, snapshot, rank, x, y, r, point}.
 */
export function createOverlay(handlers) {
  const o = { handlers, svg: null, targets: [], focusedMove: null, quietFocus: false, pressedAt: -Infinity };
  return {
    render: (model) => render(o, model),
    clear: () => clear(o),
    /** Hides the marks and the frame while a variation is previewed; the pointer targets stay. */
    previewing(on) {
      o.svg?.classList.toggle("previewing", Boolean(on));
    },
    targets: () => o.targets.map((t) => ({ ...t })),
    element: () => o.svg,
  };
}
