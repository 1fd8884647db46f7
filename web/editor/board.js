// The board drawing surface: painting, orientation, coordinates, and pointer/keyboard input on it.
import { GoRules } from "../core/rules.js";
import { S, el } from "./state.js";
import {
  geometryFor, displayPoint as mapPoint, originalPoint as unmapPoint, starPoints, coordinateLabels,
  markupMap, cellAt, numberShown, COLUMNS,
} from "./geometry.js";
import { lineEntry } from "./lines.js";
import { moveOf } from "./session.js";
import { drawScore } from "./score-overlay.js";

export const COORDINATE_KEY = "rove-coordinates";

export function loadCoordinateSetting() {
  try {
    S.showCoordinates = globalThis.localStorage?.getItem(COORDINATE_KEY) !== "off";
  } catch {
    S.showCoordinates = true;
  }
}

function canvas() { return el("board"); }

// The surface's CSS width, kept by its size observer so that drawing never forces a layout.
let knownWidth = 0;

export function noteBoardWidth(width) {
  knownWidth = width;
}

function cssWidth() {
  if (knownWidth > 0) return knownWidth;
  const surface = canvas();
  return surface ? surface.clientWidth : 0;
}

export function geometry() {
  return geometryFor(S.size, cssWidth(), S.showCoordinates);
}

export function displayPoint(point, turns = S.boardRotation, mirror = S.boardMirror) {
  return mapPoint(point, S.size, turns, mirror);
}

export function originalPoint(point) {
  return unmapPoint(point, S.size, S.boardRotation, S.boardMirror);
}

export function displayXY(point, geo = geometry()) {
  const d = displayPoint(point);
  return { x: geo.start + (d % S.size) * geo.gap, y: geo.start + Math.floor(d / S.size) * geo.gap };
}

const viewFollowers = [];

/** Start-up wiring: `fn` runs after every change of the board's orientation or coordinates. */
export function followView(fn) {
  viewFollowers.push(fn);
}

function viewChanged() {
  S.analysisPreview = null;
  draw();
  for (const fn of viewFollowers) fn();
  window.dispatchEvent(new Event("rove-board-view"));
}

export function rotateBoard(turns) {
  S.boardRotation = (((S.boardRotation + Number(turns || 0) + 4) % 4) + 4) % 4;
  viewChanged();
}

export function mirrorBoard() {
  S.boardMirror = !S.boardMirror;
  S.boardRotation = (4 - S.boardRotation) % 4;
  viewChanged();
}

export function resetOrientation() {
  S.boardRotation = 0;
  S.boardMirror = false;
  viewChanged();
}

export function getRotation() { return S.boardRotation; }
export function getCoordinates() { return S.showCoordinates; }

export function setCoordinates(value) {
  S.showCoordinates = Boolean(value);
  try { globalThis.localStorage?.setItem(COORDINATE_KEY, S.showCoordinates ? "on" : "off"); } catch { /* kept for this run only */ }
  viewChanged();
}

export function previewAnalysis(result) {
  if (S.scoring || S.insertion) return false;
  S.analysisPreview = result ?? null;
  draw();
  return true;
}

export function clearAnalysisPreview() {
  if (!S.analysisPreview) return;
  S.analysisPreview = null;
  draw();
}

/** The marks map of the shown Node. */
export function currentMarks() {
  const node = S.route[S.index];
  return node ? markupMap(node.props, S.size) : new Map();
}

// ---- Drawing ----

/** Repaints the whole board; `usePreview` false ignores an analysis preview (images). */
export function draw(usePreview = true) {
  const surface = canvas();
  if (!surface || !S.frames.length) return;
  const geo = geometry();
  const css = cssWidth() || geo.extent;
  const side = Math.max(1, Math.round(css * Math.max(1, globalThis.devicePixelRatio || 1)));
  if (surface.width !== side) surface.width = side;
  if (surface.height !== side) surface.height = side;
  const ctx = surface.getContext("2d");
  const scale = side / geo.extent;
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  paint(ctx, geo, css, usePreview, side);
}

/** Frame, wood, grid, star points and coordinate labels (steps that depend only on the view). */
function paintBackground(ctx, geo, px) {
  const { extent, wood, span, gap, start } = geo;
  const size = S.size;
  ctx.clearRect(0, 0, extent, extent);
  ctx.fillStyle = "silver";
  ctx.fillRect(0, 0, extent, extent);
  ctx.lineWidth = px;
  ctx.strokeStyle = "#1d2926";
  ctx.strokeRect(px / 2, px / 2, extent - px, extent - px);

  ctx.fillStyle = "#ebc365";
  ctx.fillRect(wood, wood, span, span);
  ctx.strokeStyle = "#564424";
  ctx.strokeRect(wood, wood, span, span);

  const last = start + (size - 1) * gap;
  ctx.beginPath();
  for (let n = 0; n < size; n++) {
    const pos = start + n * gap;
    ctx.moveTo(start, pos); ctx.lineTo(last, pos);
    ctx.moveTo(pos, start); ctx.lineTo(pos, last);
  }
  ctx.strokeStyle = "#564424";
  ctx.lineWidth = 0.85;
  ctx.stroke();

  ctx.fillStyle = "#4a3a21";
  const starRadius = Math.max(2, 0.08 * gap);
  for (const [x, y] of starPoints(size)) {
    ctx.beginPath();
    ctx.arc(start + x * gap, start + y * gap, starRadius, 0, Math.PI * 2);
    ctx.fill();
  }

  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  if (S.showCoordinates) {
    ctx.font = `${12 * px}px system-ui,sans-serif`;
    ctx.fillStyle = "#24332e";
    const labels = coordinateLabels(size, S.boardRotation, S.boardMirror);
    for (let n = 0; n < size; n++) {
      const pos = start + n * gap;
      ctx.fillText(labels.columns[n], pos, wood / 2);
      ctx.fillText(labels.columns[n], pos, extent - wood / 2);
      ctx.fillText(labels.rows[n], wood / 2, pos);
      ctx.fillText(labels.rows[n], extent - wood / 2, pos);
    }
  }
}

// Caches of the view-only background and of one stone of each colour, at the surface's resolution.
const cache = { key: "", background: null, stones: null };

function offscreen(side) {
  const surface = typeof OffscreenCanvas === "function" ? new OffscreenCanvas(side, side) : document.createElement("canvas");
  surface.width = side;
  surface.height = side;
  return surface;
}

function stoneSprite(black, r, scale) {
  const pad = 1;
  const side = Math.ceil((2 * r + 2 * pad) * scale);
  const sprite = offscreen(side);
  const ctx = sprite.getContext("2d");
  ctx.setTransform(scale, 0, 0, scale, 0, 0);
  const c = side / scale / 2;
  const gradient = ctx.createRadialGradient(c - 0.35 * r, c - 0.4 * r, 0.08 * r, c, c, r);
  gradient.addColorStop(0, black ? "#555b5c" : "#ffffff");
  gradient.addColorStop(1, black ? "#111415" : "#dce2df");
  ctx.beginPath();
  ctx.arc(c, c, r, 0, Math.PI * 2);
  ctx.fillStyle = gradient;
  ctx.fill();
  ctx.lineWidth = 0.7;
  ctx.strokeStyle = black ? "#0a1111" : "#87958f";
  ctx.stroke();
  return { sprite, half: side / scale / 2 };
}

function cached(geo, px, side) {
  const key = [S.size, side, px, geo.extent, geo.wood, S.showCoordinates, S.boardRotation, S.boardMirror].join(",");
  if (cache.key !== key) {
    const scale = side / geo.extent;
    const background = offscreen(side);
    const bctx = background.getContext("2d");
    bctx.setTransform(scale, 0, 0, scale, 0, 0);
    paintBackground(bctx, geo, px);
    const r = 0.46 * geo.gap;
    cache.key = key;
    cache.background = background;
    cache.stones = [null, stoneSprite(true, r, scale), stoneSprite(false, r, scale)];
  }
  return cache;
}

/**
 * The stones of `position`, each with its move number (or the preview's step) or, on the last move,
 * a ring; a point with a mark shows the mark instead.
 */
function drawStones(ctx, geo, position, art, marks, preview) {
  const { gap } = geo;
  const size = S.size;
  const numbers = S.numberFrames[S.index];
  const r = 0.46 * gap;
  const lastPoint = position.last && position.last.point !== null && position.last.point !== undefined
    ? position.last.point : null;
  for (let p = 0; p < size * size; p++) {
    const color = position.board[p];
    if (color !== GoRules.BLACK && color !== GoRules.WHITE) continue;
    const { x, y } = displayXY(p, geo);
    const black = color === GoRules.BLACK;
    const stone = art.stones[color];
    ctx.drawImage(stone.sprite, x - stone.half, y - stone.half, 2 * stone.half, 2 * stone.half);

    const marked = marks.has(p);
    let number = 0;
    if (preview) number = preview.labels?.get?.(p) ?? preview.labels?.[p] ?? 0;
    else if (numbers && numberShown(numbers[p], position.move, S.numbers, S.recent)) number = numbers[p];
    if (number && !marked) {
      let font = 1.12 * r;
      ctx.font = `600 ${font}px Arial,sans-serif`;
      const width = ctx.measureText(String(number)).width;
      if (width > 1.55 * r) {
        font *= (1.55 * r) / width;
        ctx.font = `600 ${font}px Arial,sans-serif`;
      }
      ctx.fillStyle = p === lastPoint ? (black ? "#ff9e89" : "#b12212") : (black ? "#fff" : "#192824");
      ctx.fillText(String(number), x, y + 0.4);
    } else if (p === lastPoint && !marked) {
      ctx.beginPath();
      ctx.arc(x, y, 0.28 * r, 0, Math.PI * 2);
      ctx.lineWidth = Math.max(1.5, 0.07 * gap);
      ctx.strokeStyle = black ? "#ff9980" : "#b5261a";
      ctx.stroke();
    }
  }
}

/** The labels of the next moves of each line where the shown Node branches, on their empty points. */
function drawBranchLabels(ctx, geo, node, position, marks, px) {
  const font = 16 * px;
  ctx.font = `700 ${font}px Arial,sans-serif`;
  for (const child of node.children) {
    const move = moveOf(child);
    if (!move || move.value === "") continue;
    let point;
    try { point = GoRules.coordinate(move.value, S.size, false); } catch { continue; }
    if (position.board[point] !== GoRules.EMPTY || marks.has(point)) continue;
    const label = lineEntry(child).label;
    const { x, y } = displayXY(point, geo);
    const width = ctx.measureText(label).width + 2;
    ctx.fillStyle = "#ebc365";
    ctx.fillRect(x - width / 2, y - font / 2, width, font);
    ctx.fillStyle = "#06ad01";
    ctx.fillText(label, x, y);
  }
}

function paint(ctx, geo, css, usePreview, side) {
  const px = geo.extent / css;
  const preview = usePreview && S.analysisPreview ? S.analysisPreview : null;
  let position = S.frames[S.index];
  const scoringBoard = !preview && S.scoring ? S.scoreSession?.result?.board ?? null : null;
  if (preview && preview.state) position = preview.state;
  else if (scoringBoard) position = { ...position, board: scoringBoard };
  const marks = preview ? new Map() : currentMarks();

  const art = cached(geo, px, side);
  ctx.save();
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, side, side);
  ctx.drawImage(art.background, 0, 0);
  ctx.restore();
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";

  drawStones(ctx, geo, position, art, marks, preview);
  if (!S.scoring) drawMarkup(ctx, geo, marks, position, px);
  drawScore(ctx, geo);

  const node = S.route[S.index];
  if (!preview && !S.scoring && !S.insertion && node && node.children.length > 1 && (S.tool === "play" || !S.editing)) {
    drawBranchLabels(ctx, geo, node, position, marks, px);
  }

  if (S.keyboardBoard) {
    const { x, y } = displayXY(S.focusPoint, geo);
    const half = 0.45 * geo.gap;
    ctx.lineWidth = 2;
    ctx.strokeStyle = "#006675";
    ctx.strokeRect(x - half, y - half, 2 * half, 2 * half);
  }
}

/** Draws the marks of one Node over the stones. */
export function drawMarkup(ctx, geo, marks, position, px = geo.extent / (cssWidth() || geo.extent)) {
  const { gap } = geo;
  const r = 0.28 * gap;
  for (const [point, items] of marks) {
    const { x, y } = displayXY(point, geo);
    const onBlack = position.board[point] === GoRules.BLACK;
    const empty = position.board[point] === GoRules.EMPTY;
    const color = onBlack ? "#fff3bf" : "#7c251b";
    for (const item of items) {
      ctx.strokeStyle = color;
      ctx.fillStyle = color;
      ctx.lineWidth = Math.max(1.4, 0.055 * gap);
      ctx.beginPath();
      switch (item.key) {
        case "CR":
          ctx.arc(x, y, r, 0, Math.PI * 2);
          ctx.stroke();
          break;
        case "SQ":
          ctx.rect(x - r, y - r, 2 * r, 2 * r);
          ctx.stroke();
          break;
        case "TR":
          ctx.moveTo(x, y - 1.2 * r);
          ctx.lineTo(x + r, y + 0.75 * r);
          ctx.lineTo(x - r, y + 0.75 * r);
          ctx.closePath();
          ctx.stroke();
          break;
        case "MA":
          ctx.moveTo(x - r, y - r); ctx.lineTo(x + r, y + r);
          ctx.moveTo(x + r, y - r); ctx.lineTo(x - r, y + r);
          ctx.stroke();
          break;
        case "DD": {
          const half = 0.46 * gap;
          ctx.fillStyle = "#12697055";
          ctx.fillRect(x - half, y - half, 2 * half, 2 * half);
          ctx.strokeStyle = "#12697088";
          ctx.beginPath();
          for (const k of [-0.4, -0.2, 0, 0.2, 0.4]) {
            ctx.moveTo(x + k * gap, y - 0.42 * gap);
            ctx.lineTo(x + k * gap, y + 0.42 * gap);
          }
          ctx.stroke();
          break;
        }
        case "LB":
          drawLabel(ctx, item, x, y, gap, px, empty, color);
          break;
        default:
      }
    }
  }
}

function drawLabel(ctx, item, x, y, gap, px, empty, color) {
  let font;
  if (item.free) {
    font = 10 * px;
    ctx.font = `600 ${font}px system-ui,sans-serif`;
  } else {
    font = 0.52 * gap;
    ctx.font = `600 ${font}px system-ui,sans-serif`;
    const m = ctx.measureText(item.text);
    const ink = Math.max(1, (m.actualBoundingBoxAscent || 0) + (m.actualBoundingBoxDescent || 0));
    font *= (0.56 * gap) / ink;
    ctx.font = `600 ${font}px system-ui,sans-serif`;
    const width = ctx.measureText(item.text).width;
    if (width > 0.84 * gap) {
      font *= (0.84 * gap) / width;
      ctx.font = `600 ${font}px system-ui,sans-serif`;
    }
  }
  if (empty) {
    const width = ctx.measureText(item.text).width + 2;
    ctx.fillStyle = "#ebc365";
    ctx.fillRect(x - width / 2, y - 0.6 * font, width, 1.2 * font);
  }
  ctx.fillStyle = item.free ? "blue" : color;
  ctx.fillText(item.text, x, y);
}

// ---- Input on the surface ----

function logical(event, geo) {
  const rect = canvas().getBoundingClientRect();
  return {
    x: (event.clientX - rect.left) * geo.extent / (rect.width || geo.extent),
    y: (event.clientY - rect.top) * geo.extent / (rect.height || geo.extent),
  };
}

/** Record Point under a pointer event (no distance test), or null. */
export function pointAt(event) {
  const geo = geometry();
  const { x, y } = logical(event, geo);
  const cell = cellAt(x, y, geo, S.size, false);
  return cell === null ? null : originalPoint(cell);
}

/** Record Point of a click, or null when it is off the board or too far from an intersection. */
export function clickPoint(event) {
  const geo = geometry();
  const { x, y } = logical(event, geo);
  const cell = cellAt(x, y, geo, S.size, true);
  return cell === null ? null : originalPoint(cell);
}

/**
 * Moves the keyboard focus one intersection as seen on screen. While the focus frame is not shown,
 * the first key only shows it: on the shown position's last move, else where the focus last was.
 */
export function moveFocus(dx, dy) {
  const size = S.size;
  if (!S.keyboardBoard) {
    const last = S.frames[S.index]?.last?.point;
    if (Number.isInteger(last) && last >= 0 && last < size * size) S.focusPoint = last;
    S.keyboardBoard = true;
    draw();
    return;
  }
  const d = displayPoint(Math.min(S.focusPoint, size * size - 1));
  const x = Math.max(0, Math.min(size - 1, (d % size) + dx));
  const y = Math.max(0, Math.min(size - 1, Math.floor(d / size) + dy));
  S.focusPoint = originalPoint(y * size + x);
  S.keyboardBoard = true;
  draw();
}

export { COLUMNS };
