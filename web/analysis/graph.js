// The whole-game graph as a vector drawing of 480 × 190 units (geometry in graph-model.js).
import { graphModel, WIDTH, HEIGHT } from "./graph-model.js";
import { GRAPH_EMPTY } from "./display-texts.js";

const NS = "http://www.w3.org/2000/svg";
const r2 = (n) => Math.round(n * 100) / 100;

function node(name, attrs, parent) {
  const element = document.createElementNS(NS, name);
  for (const key in attrs) element.setAttribute(key, attrs[key]);
  if (parent) parent.appendChild(element);
  return element;
}

/** Creates the drawing; `choose(index)` is called when a dot is clicked or pressed. */
export function createGraph(choose) {
  const svg = node("svg", {
    class: "analysis-graph", viewBox: `0 0 ${WIDTH} ${HEIGHT}`, role: "group", "aria-label": "解析グラフ",
  });

  const activate = (event) => {
    const dot = event.target.closest?.(".graph-dot");
    if (!dot) return;
    if (event.type === "keydown") {
      if (event.key !== "Enter" && event.key !== " ") return;
      event.preventDefault();
      event.stopPropagation();
      if (event.repeat) return;
    }
    choose(Number(dot.dataset.index));
  };
  svg.addEventListener("click", activate);
  svg.addEventListener("keydown", activate);
  svg.addEventListener("keyup", (event) => {
    if (event.key === " " && event.target.closest?.(".graph-dot")) {
      event.preventDefault();
      event.stopPropagation();
    }
  });

  // The axes, labels and line are redrawn whole; the dots, which are buttons, are kept and only
  // changed, so that a press and its release on a dot land on the same element while reports come.
  const back = node("g", { class: "graph-back" });
  const front = node("g", { class: "graph-dots" });
  const dots = new Map();  // index → circle

  function drawDots(model) {
    const wanted = new Set(model.dots.map((dot) => String(dot.index)));
    for (const [index, circle] of dots) {
      if (!wanted.has(index)) {
        circle.remove();
        dots.delete(index);
      }
    }
    let currentDot = null;
    for (const dot of model.dots) {
      const index = String(dot.index);
      let circle = dots.get(index);
      if (!circle) {
        circle = node("circle", { role: "button", tabindex: "0" });
        circle.dataset.index = index;
        dots.set(index, circle);
      }
      const attrs = {
        class: dot.current ? "graph-dot current" : "graph-dot", cx: r2(dot.x), cy: r2(dot.y),
        r: dot.current ? 5 : 3, fill: dot.current ? "#bc473b" : "#28766c", "aria-label": dot.label,
      };
      for (const key in attrs) {
        const value = String(attrs[key]);
        if (circle.getAttribute(key) !== value) circle.setAttribute(key, value);
      }
      if (dot.current) currentDot = circle;
      else if (circle.parentNode !== front) {
        const top = front.lastElementChild;
        front.insertBefore(circle, top?.classList.contains("current") ? top : null);
      }
    }
    // The current position's dot lies on top of its neighbours (moved only when it changes).
    if (currentDot && front.lastElementChild !== currentDot) front.append(currentDot);
  }

  /** Redraws from the results (a Map of result items) for the shown position `current`. */
  function render(results, metric, plan, current) {
    const model = graphModel(results, metric, plan, current);
    if (!model) {
      const text = node("text", { x: WIDTH / 2, y: HEIGHT / 2, class: "graph-empty", "text-anchor": "middle", "dominant-baseline": "middle" });
      text.textContent = GRAPH_EMPTY;
      dots.clear();
      front.replaceChildren();
      back.replaceChildren(text);
      if (svg.lastChild !== front) svg.replaceChildren(back, front);
      return;
    }
    const parts = [];
    for (const level of model.levels) {
      parts.push(node("line", {
        x1: model.left, x2: model.right, y1: r2(level.y), y2: r2(level.y), stroke: "#cedad5", "stroke-dasharray": "3 3",
      }));
      const text = node("text", {
        x: 38, y: r2(level.y), "text-anchor": "end", "dominant-baseline": "middle", "font-size": 11, fill: "#547067",
      });
      text.textContent = level.text;
      parts.push(text);
    }
    for (const tick of model.ticks) {
      parts.push(node("line", {
        x1: r2(tick.x), x2: r2(tick.x), y1: model.top, y2: model.bottom, stroke: "#e2e8e4", "stroke-dasharray": "2 4",
      }));
      parts.push(node("line", { x1: r2(tick.x), x2: r2(tick.x), y1: model.bottom, y2: 160, stroke: "#9fb3ab" }));
    }
    for (const label of model.labels) {
      const text = node("text", { x: r2(label.x), y: 177, "text-anchor": label.anchor, "font-size": 11, fill: "#547067" });
      text.textContent = label.text;
      parts.push(text);
    }
    if (model.lines.length) {
      const d = model.lines.map((line) => line.map((p, i) => `${i ? "L" : "M"}${r2(p.x)} ${r2(p.y)}`).join("")).join("");
      parts.push(node("path", { d, fill: "none", stroke: "#28766c", "stroke-width": 2, class: "graph-line" }));
    }
    back.replaceChildren(...parts);
    if (svg.lastChild !== front) svg.replaceChildren(back, front);
    drawDots(model);
  }

  return { element: svg, render };
}
