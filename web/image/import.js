// The image import dialog: bring in one picture, let the corner search find the board (or click
// the four corners), recognise, correct stone by stone, enter the game facts, confirm and hand
// the position to the editor as a new record. Its facade RoveImageImport also takes the drops the
// desktop host routes.
import { GoImageBoard } from "./board.js";
import { typeFromName } from "./picture.js";
import { buildDialog, drawSource } from "./import-view.js";
import { drawReview, reviewPoint, reviewGeometry, showLoupe } from "./review.js";
import { fillRangeOf, rangeOf, applyDefaultsOf, stepKomi, fieldValue } from "./import-facts.js";
import { openPicture, wireIntake, HINT } from "./import-picture.js";
import { searchLater, stopSearch } from "./corner-search.js";

const MSG_CHOOSE = "画像を選んでください。";
const MSG_READING = "画像を読み込んでいます…";
const MSG_SEARCHING = "盤の四隅を探しています…";
const MSG_NONE = "盤の四隅を見つけられませんでした。左上の交点から順に四隅をクリックしてください。部分画像は先に範囲を指定してください。";
const MSG_CORNERS_DONE = "水色の線が元画像の交点に合っているか確認し、「石を認識する」を押してください。";
const MSG_CORNERS_AGAIN = "左上の交点から指定し直してください。";
const MSG_RECOGNIZED = "石の配置を認識しました。石数を確認し、誤認識は右の盤面をクリックして修正してください。";
const MSG_RANGE = "横・縦とも２交点以上となる範囲を指定してください。";
const MSG_FACTS = "置き石は0〜9、コミは−100〜100（0.5刻み）、取られた石は0〜9999の整数で入力してください。";
const MSG_DROP_TYPE = "PNG・JPG・WebP画像をドロップしてください。";
const CORNER_NAMES = ["左上", "右上", "右下", "左下"];

/** The status after the corner search found a grid. */
function foundMessage({ lines, cols, rows }) {
  const part = cols < lines || rows < lines ? `の一部（横${cols}×縦${rows}の交点）` : "の四隅";
  return `${lines}路盤${part}を見つけました。ずれていれば赤い点をドラッグして交点に合わせ、「石を認識する」を押してください。`;
}

// The dialog and its parts, built at start-up; the editor's bridge object and whether the editor's
// scoring mode is open, handed over then.
let dialog = null;
let $ = null;
const links = { editor: null, scoringOpen: () => false };
const st = {
  picture: null, pixels: null, corners: [], result: null, name: "", ticket: 0, focus: 0,
  imported: false, committing: false,
  // The corner search's ticket while its answer is still wanted (no corner placed by hand since).
  searching: 0,
  // A corner being dragged {index, moved}, and whether the last press took a corner (its click
  // then adds none); the colour a drag over the review board paints.
  drag: null, grabbed: false, paint: null,
};

const isOpen = () => Boolean(dialog?.open);
const status = (text) => { $.status.textContent = text; };
const hint = (text) => { $.hint.textContent = text; };

// ---- Range and game facts ----

const fillRange = (size) => fillRangeOf($, size);
const range = () => rangeOf($);
const applyDefaults = () => applyDefaultsOf($);

// ---- Drawing ----

function redraw() {
  drawSource($.source, { picture: st.picture, corners: st.corners, range: range() });
  redrawReview();
  $.recognize.disabled = !(st.picture && st.corners.length === 4);
}

function redrawReview() {
  drawReview($.review, {
    size: Number($.size.value), range: range(), result: st.result, focus: st.focus,
    focused: document.activeElement === $.review,
  });
  if (st.result) {
    const count = (c) => st.result.board.filter((x) => x === c).length;
    $.stoneCount.textContent = `黒石 ${count(1)} 個 ／ 白石 ${count(2)} 個`;
  } else $.stoneCount.textContent = "黒石 — 個 ／ 白石 — 個";
  $.import.disabled = !(st.result && $.confirm.checked);
}

function invalidate() {
  st.result = null;
  $.confirm.checked = false;
  $.import.disabled = true;
  redraw();
}

function reset() {
  st.ticket++;
  hint(HINT);
  $.drop.classList.remove("image-dragover");
  stopSearch();
  Object.assign(st, {
    picture: null, pixels: null, corners: [], result: null, name: "", focus: 0, imported: false,
    searching: 0, drag: null, grabbed: false, paint: null,
  });
  $.loupe.hidden = true;
  $.source.width = 640;
  $.source.height = 400;
  $.file.value = "";
  $.camera.value = "";
  $.handicap.value = "0";
  $.turn.value = "B";
  $.komi.value = "0";
  $.capturedBlack.value = "0";
  $.capturedWhite.value = "0";
  fillRange(Number($.size.value));
  applyDefaults();
  invalidate();
  status(MSG_CHOOSE);
}

// ---- Reading a picture and finding its corners ----

/**
 * Reads one picture file (a File or a Blob with a name). Every check runs before anything is
 * cleared: a refused picture keeps the current picture, corners and corrections. A read picture
 * is searched for the board's corners at once.
 */
async function readPicture(file, name = file?.name ?? "") {
  const ticket = ++st.ticket;
  status(MSG_READING);
  try {
    const read = await openPicture(file, name, () => ticket === st.ticket && isOpen());
    if (!read) return;
    // Only now does the new picture replace the old one.
    $.source.width = read.picture.width;
    $.source.height = read.picture.height;
    Object.assign(st, { picture: read.picture, pixels: read.pixels, corners: [], name: read.name });
    invalidate();
    findCorners(ticket);
  } catch (error) {
    if (ticket === st.ticket && isOpen()) status(error?.message || "画像を開けませんでした。");
  }
}

async function findCorners(ticket) {
  st.searching = ticket;
  status(MSG_SEARCHING);
  let found = null;
  try {
    found = await searchLater(st.pixels);
  } catch {
    found = null;
  }
  if (st.searching !== ticket || ticket !== st.ticket || !isOpen()) return;
  st.searching = 0;
  const fits = found && found.lines >= 4 && found.lines <= 19 && found.left + found.cols <= found.lines && found.top + found.rows <= found.lines;
  if (!fits) {
    status(MSG_NONE);
    return;
  }
  $.size.value = String(found.lines);
  fillRange(found.lines);
  $.left.value = String(found.left);
  $.right.value = String(found.left + found.cols - 1);
  $.top.value = String(found.top);
  $.bottom.value = String(found.top + found.rows - 1);
  applyDefaults();
  st.corners = found.corners.map(({ x, y }) => ({ x, y }));
  invalidate();
  status(foundMessage(found));
}

/** A corner placed by hand: the search's answer is no longer wanted. */
function byHand() {
  if (st.searching) stopSearch();
  st.searching = 0;
}

// ---- Corners: clicked, or dragged into place ----

/** The picture point under a pointer event, in source-surface pixels, and a few CSS pixels' worth. */
function sourcePoint(event) {
  const box = $.source.getBoundingClientRect();
  if (!(box.width > 0 && box.height > 0)) return null;
  const scale = $.source.width / box.width;
  return { x: (event.clientX - box.left) * scale, y: (event.clientY - box.top) * $.source.height / box.height, scale };
}

/** The corner within reach of a pointer event, or −1. */
function cornerAt(event) {
  const p = sourcePoint(event);
  if (!p) return -1;
  const reach = Math.max(1.5 * Math.max(5, $.source.width / 85), 12 * p.scale);
  let best = -1, distance = reach;
  st.corners.forEach((c, i) => {
    const d = Math.hypot(c.x - p.x, c.y - p.y);
    if (d <= distance) {
      distance = d;
      best = i;
    }
  });
  return best;
}

const nextCorner = () => (st.corners.length === 4 ? MSG_CORNERS_DONE : `${CORNER_NAMES[st.corners.length]}の交点をクリックしてください。`);

function clickCorner(event) {
  if (st.grabbed) {
    st.grabbed = false;
    return;
  }
  if (!st.picture || st.corners.length >= 4) return;
  const p = sourcePoint(event);
  if (!p) return;
  byHand();
  st.corners.push({ x: p.x, y: p.y });
  invalidate();
  status(nextCorner());
}

function pressCorner(event) {
  st.grabbed = false;
  if (!st.picture || event.button !== 0) return;
  const index = cornerAt(event);
  if (index < 0) return;
  event.preventDefault();
  st.grabbed = true;
  st.drag = { index, moved: false };
  $.source.setPointerCapture?.(event.pointerId);
}

function moveCorner(event) {
  if (!st.drag) {
    $.source.style.cursor = st.picture && cornerAt(event) >= 0 ? "grab" : "";
    return;
  }
  const p = sourcePoint(event);
  if (!p) return;
  byHand();
  st.drag.moved = true;
  st.corners[st.drag.index] = {
    x: Math.min($.source.width - 1, Math.max(0, p.x)), y: Math.min($.source.height - 1, Math.max(0, p.y)),
  };
  invalidate();
}

function releaseCorner() {
  if (!st.drag) return;
  const { moved } = st.drag;
  st.drag = null;
  if (moved) status(nextCorner());
}

// ---- Recognition and correction ----

function recognize() {
  st.result = null;
  $.confirm.checked = false;
  try {
    const r = range();
    if (!r) throw new Error(MSG_RANGE);
    if (!st.pixels) throw new Error(MSG_CHOOSE);
    st.result = GoImageBoard.recognize(st.pixels, st.corners, r.cols, r.rows, {
      black: Number($.black.value), white: Number($.white.value),
      offset: $.offset.value === "auto" ? "auto" : Number($.offset.value),
    });
    st.focus = 0;
    status(MSG_RECOGNIZED);
  } catch (error) {
    st.result = null;
    status(error.message);
  }
  redrawReview();
}

/** The colour a click on point `index` gives it: the next in turn, or the colour chosen. */
function paintColour(index) {
  const chosen = { black: 1, white: 2, empty: 0 }[dialog.querySelector("input[name=image-paint]:checked")?.value];
  return chosen ?? (st.result.board[index] + 1) % 3;
}

function setPoint(index, colour) {
  st.focus = index;
  st.result.board[index] = colour;
  st.result.confidence[index] = 1;
  $.confirm.checked = false;
  $.loupe.hidden = true;
  redrawReview();
}

/** The range's index of the point under a pointer event on the review board, or −1. */
function reviewIndex(event) {
  const r = range();
  const p = r && reviewPoint($.review, event.clientX, event.clientY, r.size);
  if (!p) return -1;
  const x = p.column - r.left, y = p.row - r.top;
  return x >= 0 && y >= 0 && x < r.cols && y < r.rows ? y * r.cols + x : -1;
}

function pressReview(event) {
  if (!st.result || event.button !== 0) return;
  const index = reviewIndex(event);
  if (index < 0) return;
  event.preventDefault();
  $.review.focus();
  st.paint = paintColour(index);
  $.review.setPointerCapture?.(event.pointerId);
  setPoint(index, st.paint);
}

function moveReview(event) {
  const index = st.result ? reviewIndex(event) : -1;
  if (st.paint !== null) {
    if (index >= 0 && st.result.board[index] !== st.paint) setPoint(index, st.paint);
    return;
  }
  if (index >= 0 && st.result.confidence[index] < 0.5) loupeAt(index);
  else $.loupe.hidden = true;
}

/** Shows the picture's patch under a point to check, beside it on the review board. */
function loupeAt(index) {
  const r = range();
  const side = $.review.getBoundingClientRect().width;
  const { origin, spacing } = reviewGeometry(side, r.size);
  const u = index % r.cols, v = Math.floor(index / r.cols);
  showLoupe($.loupe, { picture: st.picture, corners: st.corners, range: r }, u, v,
    { x: origin + (r.left + u) * spacing, y: origin + (r.top + v) * spacing, side });
}

function reviewKey(event) {
  const r = range();
  if (!st.result || !r) return;
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    setPoint(st.focus, paintColour(st.focus));
    return;
  }
  const moves = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  const move = moves[event.key];
  if (!move) return;
  event.preventDefault();
  const x = Math.min(r.cols - 1, Math.max(0, (st.focus % r.cols) + move[0]));
  const y = Math.min(r.rows - 1, Math.max(0, Math.floor(st.focus / r.cols) + move[1]));
  st.focus = y * r.cols + x;
  redrawReview();
  if (st.result.confidence[st.focus] < 0.5) loupeAt(st.focus);
  else $.loupe.hidden = true;
}

// ---- Hand-over ----

async function importRecord() {
  const r = range();
  if (!st.result || !$.confirm.checked || !r || st.committing) return;
  const handicap = fieldValue($.handicap, 0, 9, 1), komi = fieldValue($.komi, -100, 100, 0.5);
  const capturedBlack = fieldValue($.capturedBlack, 0, 9999, 1), capturedWhite = fieldValue($.capturedWhite, 0, 9999, 1);
  if ([handicap, komi, capturedBlack, capturedWhite].includes(null)) {
    status(MSG_FACTS);
    return;
  }
  st.committing = true;
  try {
    const text = GoImageBoard.toSgf({
      size: r.size, left: r.left, top: r.top, cols: r.cols, rows: r.rows, board: st.result.board,
      turn: $.turn.value, komi, capturedBlack, capturedWhite, handicap,
    });
    if (await links.editor.loadSgf(text, st.name || "rove.sgf", 0, { edited: true })) {
      close();
      st.imported = true;
      document.getElementById("edit")?.click();
      document.getElementById("rotate-reset")?.click();
    }
  } catch (error) {
    status(error?.message || String(error));
  } finally {
    st.committing = false;
  }
}

// ---- Opening and closing ----

function open() {
  if (links.scoringOpen() || isOpen()) return;
  reset();
  dialog.showModal();
}

function close() {
  if (isOpen()) dialog.close();
}

function nativeDrag(phase) {
  if (!isOpen()) return false;
  $.drop.classList.toggle("image-dragover", phase === "enter");
  return true;
}

function nativeDrop(payload) {
  if (!isOpen()) return false;
  $.drop.classList.remove("image-dragover");
  if (payload?.error) {
    status(String(payload.error));
    return true;
  }
  const name = String(payload?.name ?? "");
  const type = typeFromName(name);
  if (!type) {
    status(MSG_DROP_TYPE);
    return true;
  }
  readPicture(new File([Uint8Array.from(payload?.bytes ?? [])], name, { type }), name);
  return true;
}

function wire() {
  document.body.append(dialog);
  const sizes = $.size;
  for (let n = 4; n <= 19; n++) sizes.append(new Option(`${n}路`, String(n)));
  sizes.value = "19";
  dialog.addEventListener("close", reset);
  $.close.addEventListener("click", close);
  $.cancel.addEventListener("click", close);
  $.choose.addEventListener("click", () => $.file.click());
  $.shoot.addEventListener("click", () => $.camera.click());
  const intake = wireIntake({ isOpen, hint, ticket: () => st.ticket, read: (file) => readPicture(file), source: $.source, drop: $.drop });
  for (const input of [$.file, $.camera]) {
    input.addEventListener("change", () => {
      const files = Array.from(input.files ?? []);
      if (files.length) intake.takeOne(files);
      input.value = "";
    });
  }
  sizes.addEventListener("change", () => { fillRange(Number(sizes.value)); applyDefaults(); invalidate(); });
  $.full.addEventListener("click", () => { fillRange(Number(sizes.value)); applyDefaults(); invalidate(); });
  for (const element of [$.left, $.right, $.top, $.bottom]) {
    element.addEventListener("change", () => { applyDefaults(); invalidate(); });
  }
  $.handicap.addEventListener("change", () => { if (fieldValue($.handicap, 0, 9, 1) !== null) applyDefaults(); });
  $.komiLess.addEventListener("click", () => stepKomi($.komi, -0.5));
  $.komiMore.addEventListener("click", () => stepKomi($.komi, 0.5));
  $.cornersReset.addEventListener("click", () => {
    byHand();
    st.corners = [];
    invalidate();
    status(MSG_CORNERS_AGAIN);
  });
  $.source.addEventListener("click", clickCorner);
  $.source.addEventListener("pointerdown", pressCorner);
  $.source.addEventListener("pointermove", moveCorner);
  for (const type of ["pointerup", "pointercancel"]) $.source.addEventListener(type, releaseCorner);
  $.recognize.addEventListener("click", recognize);
  $.review.addEventListener("pointerdown", pressReview);
  $.review.addEventListener("pointermove", moveReview);
  for (const type of ["pointerup", "pointercancel"]) $.review.addEventListener(type, () => { st.paint = null; });
  $.review.addEventListener("pointerleave", () => { $.loupe.hidden = true; });
  $.review.addEventListener("keydown", reviewKey);
  $.review.addEventListener("focus", redrawReview);
  $.review.addEventListener("blur", () => { $.loupe.hidden = true; redrawReview(); });
  // The review board is drawn at its displayed size: again whenever that changes.
  if (typeof ResizeObserver === "function") new ResizeObserver(() => redrawReview()).observe($.review);
  $.confirm.addEventListener("change", redrawReview);
  $.import.addEventListener("click", importRecord);

  window.addEventListener("rove-record-replaced", () => { if (!st.committing) reset(); });
  window.addEventListener("rove-record-saved", () => { if (st.imported) reset(); });
  for (const id of ["open", "load-file", "paste-board", "load-text-choice", "import-text"]) {
    document.getElementById(id)?.addEventListener("click", () => { if (st.imported) reset(); });
  }
  // Entry points: a toolbar button after the open button, and an entry of the load menu.
  const entry = (id, text, title) => {
    const b = document.createElement("button");
    b.type = "button";
    b.id = id;
    b.className = "btn";
    b.textContent = text;
    if (title) b.title = title;
    b.addEventListener("click", open);
    return b;
  };
  document.getElementById("open")?.after(entry("workspace-image-open", "画像から", "写真や碁盤図から石の配置を取り込みます"));
  document.getElementById("paste-board")?.after(entry("load-image", "画像・写真から"));
  reset();
}

/** A copy of the current (corrected) recognition result, or null. */
const result = () => (st.result ? { board: [...st.result.board], confidence: [...st.result.confidence] } : null);

/** A copy of the corners on the picture (found, clicked or dragged), in source-surface pixels. */
const corners = () => st.corners.map(({ x, y }) => ({ x, y }));

export const RoveImageImport = Object.freeze({ open, close, nativeDrag, nativeDrop, readPicture, isOpen, result, corners });

/** Builds and wires the dialog. `given`: editor (the editor's bridge object), scoringOpen(). */
export function startImageImport(given) {
  Object.assign(links, given);
  ({ dialog, parts: $ } = buildDialog());
  wire();
  return RoveImageImport;
}
