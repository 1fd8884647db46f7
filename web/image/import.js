// The image import dialog: bring in one picture, choose the range, click the four corners,
// recognise, correct stone by stone, enter the game facts, confirm and hand the position to the
// editor as a new record. Its facade RoveImageImport also takes the drops the desktop host routes.
import { GoImageBoard } from "./board.js";
import { checkPicture, typeFromName, recordName, surfaceSize, MSG_DECODE, MSG_PIXELS, MAX_PIXELS } from "./picture.js";
import { buildDialog, drawSource, drawReview, COLUMNS, REVIEW } from "./import-view.js";

const MSG_CHOOSE = "画像を選んでください。";
const MSG_READING = "画像を読み込んでいます…";
const MSG_LOADED = "左上の交点をクリックしてください。部分画像は先に範囲を指定してください。";
const MSG_CORNERS_DONE = "水色の線が元画像の交点に合っているか確認し、「石を認識する」を押してください。";
const MSG_CORNERS_AGAIN = "左上の交点から指定し直してください。";
const MSG_RECOGNIZED = "石の配置を認識しました。石数を確認し、誤認識は右の盤面をクリックして修正してください。";
const MSG_RANGE = "横・縦とも２交点以上となる範囲を指定してください。";
const MSG_FACTS = "置き石は0〜9、コミは−100〜100（0.5刻み）、取られた石は0〜9999の整数で入力してください。";
const MSG_DROP_TYPE = "PNG・JPG・WebP画像をドロップしてください。";
const HINT = "画像をここへドラッグ、または Ctrl+V・右クリックで貼り付け";
const HINT_ONE = "画像は１枚ずつ取り込んでください。";
const HINT_NO_PASTE = "画像データがありません。画像を表示して「画像をコピー」するか、画像ファイルをこの窓へドラッグしてください。";
const HINT_LINK = "画像へのリンクを受け取りました。画像ファイルをドラッグするか、画像をコピーしてCtrl+Vで貼り付けてください。";
const HINT_CHECKING = "クリップボードを確認しています…";
const HINT_NO_READ = "右クリックでの読み取りに対応していません。画像をコピーし、この窓で Ctrl+V を押してください。";
const HINT_NO_IMAGE = "コピーされた画像がありません。「画像をコピー」またはスクリーンショットを実行し、Ctrl+Vで貼り付けてください。";
const HINT_DENIED = "クリップボードの読み取りが許可されませんでした。この窓で Ctrl+V を押して貼り付けてください。";
const CORNER_NAMES = ["左上", "右上", "右下", "左下"];
const IMAGE_TYPES = ["image/png", "image/jpeg", "image/webp"];

// The dialog and its parts, built at start-up; the editor's bridge object and whether the editor's
// scoring mode is open, handed over then.
let dialog = null;
let $ = null;
const links = { editor: null, scoringOpen: () => false };
const st = {
  picture: null, pixels: null, corners: [], result: null, name: "", ticket: 0, focus: 0,
  imported: false, committing: false,
};

const isOpen = () => Boolean(dialog?.open);
const status = (text) => { $.status.textContent = text; };
const hint = (text) => { $.hint.textContent = text; };

// ---- Range and game facts ----

function fillRange(size) {
  const fill = (element, labels, value) => {
    element.replaceChildren(...labels.map((label, i) => new Option(label, String(i))));
    element.value = String(value);
  };
  const columns = Array.from({ length: size }, (_, i) => COLUMNS[i]);
  const rows = Array.from({ length: size }, (_, i) => String(size - i));
  fill($.left, columns, 0);
  fill($.right, columns, size - 1);
  fill($.top, rows, 0);
  fill($.bottom, rows, size - 1);
}

/** The selected range, or null when it is not at least 2 × 2. */
function range() {
  const size = Number($.size.value);
  const left = Number($.left.value), right = Number($.right.value);
  const top = Number($.top.value), bottom = Number($.bottom.value);
  if (!(right > left) || !(bottom > top)) return null;
  return { size, left, top, cols: right - left + 1, rows: bottom - top + 1 };
}

function applyDefaults() {
  const h = Number($.handicap.value);
  const r = range();
  const full19 = r && r.size === 19 && r.cols === 19 && r.rows === 19;
  if (h >= 1) {
    $.komi.value = "0.5";
    $.turn.value = "W";
  } else {
    $.komi.value = full19 ? "6.5" : "0";
    $.turn.value = "B";
  }
}

function stepKomi(delta) {
  const current = Number($.komi.value);
  const base = $.komi.value.trim() !== "" && Number.isFinite(current) ? current : 0;
  $.komi.value = String(Math.min(100, Math.max(-100, base + delta)));
  $.komi.dispatchEvent(new Event("input", { bubbles: true }));
}

/** A field's integer or half-step value inside [min, max], or null. */
function fieldValue(element, min, max, step) {
  const text = String(element.value).trim();
  if (text === "") return null;
  const n = Number(text);
  if (!Number.isFinite(n) || n < min || n > max || !Number.isInteger(n / step)) return null;
  return n;
}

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
  Object.assign(st, { picture: null, pixels: null, corners: [], result: null, name: "", focus: 0, imported: false });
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

// ---- Reading a picture ----

async function decode(blob) {
  if (typeof createImageBitmap === "function") return createImageBitmap(blob);
  const url = URL.createObjectURL(blob);
  try {
    const img = new Image();
    img.src = url;
    await img.decode();
    return img;
  } finally {
    URL.revokeObjectURL(url);
  }
}

/**
 * Reads one picture file (a File or a Blob with a name). Every check runs before anything is
 * cleared: a refused picture keeps the current picture, corners and corrections.
 */
async function readPicture(file, name = file?.name ?? "") {
  const ticket = ++st.ticket;
  status(MSG_READING);
  let bitmap = null;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    if (ticket !== st.ticket || !isOpen()) return;
    checkPicture(bytes, name, file.type);
    try {
      bitmap = await decode(new Blob([bytes], { type: file.type || typeFromName(name) || "" }));
    } catch {
      throw new Error(MSG_DECODE);
    }
    if (ticket !== st.ticket || !isOpen()) return;
    const width = bitmap.width, height = bitmap.height;
    if (!(width >= 1 && height >= 1)) throw new Error(MSG_DECODE);
    if (width * height > MAX_PIXELS) throw new Error(MSG_PIXELS);
    const surface = surfaceSize(width, height);
    const canvas = document.createElement("canvas");
    canvas.width = surface.width;
    canvas.height = surface.height;
    const ctx = canvas.getContext("2d", { willReadFrequently: true });
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = "high";
    ctx.drawImage(bitmap, 0, 0, surface.width, surface.height);
    const pixels = ctx.getImageData(0, 0, surface.width, surface.height);
    // Only now does the new picture replace the old one.
    $.source.width = surface.width;
    $.source.height = surface.height;
    Object.assign(st, { picture: canvas, pixels, corners: [], name: recordName(name) });
    invalidate();
    status(MSG_LOADED);
  } catch (error) {
    if (ticket === st.ticket && isOpen()) status(error?.message || MSG_DECODE);
  } finally {
    bitmap?.close?.();
  }
}

/** One picture from a list of files, or a hint; returns whether a picture was taken. */
function takeOne(files) {
  if (files.length > 1) {
    hint(HINT_ONE);
    return true;
  }
  if (files.length === 1) {
    hint(HINT);
    readPicture(files[0]);
    return true;
  }
  return false;
}

function filesOf(data, imagesOnly) {
  const wanted = (type) => !imagesOnly || IMAGE_TYPES.includes(type) || /^image\//.test(type);
  let files = Array.from(data?.files ?? []).filter((f) => wanted(f.type));
  if (!files.length) {
    files = Array.from(data?.items ?? []).filter((item) => item.kind === "file" && wanted(item.type))
      .map((item) => item.getAsFile()).filter(Boolean);
  }
  return files;
}

function onPaste(event) {
  if (!isOpen()) return;
  const files = filesOf(event.clipboardData, true);
  event.stopPropagation();
  if (!files.length) {
    hint(HINT_NO_PASTE);
    return;
  }
  event.preventDefault();
  takeOne(files);
}

function onDrag(event) {
  if (!isOpen()) return;
  event.preventDefault();
  event.stopPropagation();
  if (event.dataTransfer) event.dataTransfer.dropEffect = "copy";
  if (event.type !== "drop") return;
  $.drop.classList.remove("image-dragover");
  if (!takeOne(filesOf(event.dataTransfer, false))) hint(HINT_LINK);
}

async function pasteByContextClick(event) {
  event.preventDefault();
  $.source.focus();
  hint(HINT_CHECKING);
  if (!navigator.clipboard?.read) {
    hint(HINT_NO_READ);
    return;
  }
  const ticket = st.ticket;
  try {
    const items = await navigator.clipboard.read();
    if (!isOpen() || ticket !== st.ticket) return;
    for (const item of items) {
      const type = IMAGE_TYPES.find((t) => item.types.includes(t));
      if (!type) continue;
      const blob = await item.getType(type);
      if (!isOpen() || ticket !== st.ticket) return;
      const subtype = type === "image/jpeg" ? "jpg" : type.slice(6);
      hint(HINT);
      readPicture(new File([blob], `貼り付けた画像.${subtype}`, { type }));
      return;
    }
    hint(HINT_NO_IMAGE);
  } catch (error) {
    if (!isOpen() || ticket !== st.ticket) return;
    hint(error?.name === "NotAllowedError" ? HINT_DENIED : HINT_NO_IMAGE);
  }
}

// ---- Corners, recognition and correction ----

function clickCorner(event) {
  if (!st.picture || st.corners.length >= 4) return;
  const box = $.source.getBoundingClientRect();
  if (!(box.width > 0 && box.height > 0)) return;
  st.corners.push({
    x: ((event.clientX - box.left) * $.source.width) / box.width,
    y: ((event.clientY - box.top) * $.source.height) / box.height,
  });
  invalidate();
  status(st.corners.length === 4 ? MSG_CORNERS_DONE : `${CORNER_NAMES[st.corners.length]}の交点をクリックしてください。`);
}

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

function cycle(index) {
  if (!st.result) return;
  st.focus = index;
  st.result.board[index] = (st.result.board[index] + 1) % 3;
  st.result.confidence[index] = 1;
  $.confirm.checked = false;
  redrawReview();
}

function clickReview(event) {
  const r = range();
  if (!st.result || !r) return;
  const box = $.review.getBoundingClientRect();
  const g = 440 / (r.size - 1);
  const x = Math.round((((event.clientX - box.left) * REVIEW) / box.width - 30) / g) - r.left;
  const y = Math.round((((event.clientY - box.top) * REVIEW) / box.height - 30) / g) - r.top;
  if (x < 0 || y < 0 || x >= r.cols || y >= r.rows) return;
  cycle(y * r.cols + x);
}

function reviewKey(event) {
  const r = range();
  if (!st.result || !r) return;
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    cycle(st.focus);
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
  for (const input of [$.file, $.camera]) {
    input.addEventListener("change", () => {
      const files = Array.from(input.files ?? []);
      if (files.length) takeOne(files);
      input.value = "";
    });
  }
  sizes.addEventListener("change", () => { fillRange(Number(sizes.value)); applyDefaults(); invalidate(); });
  $.full.addEventListener("click", () => { fillRange(Number(sizes.value)); applyDefaults(); invalidate(); });
  for (const element of [$.left, $.right, $.top, $.bottom]) {
    element.addEventListener("change", () => { applyDefaults(); invalidate(); });
  }
  $.handicap.addEventListener("change", () => { if (fieldValue($.handicap, 0, 9, 1) !== null) applyDefaults(); });
  $.komiLess.addEventListener("click", () => stepKomi(-0.5));
  $.komiMore.addEventListener("click", () => stepKomi(0.5));
  $.cornersReset.addEventListener("click", () => {
    st.corners = [];
    invalidate();
    status(MSG_CORNERS_AGAIN);
  });
  $.source.addEventListener("click", clickCorner);
  $.source.addEventListener("contextmenu", pasteByContextClick);
  $.recognize.addEventListener("click", recognize);
  $.review.addEventListener("click", clickReview);
  $.review.addEventListener("keydown", reviewKey);
  $.review.addEventListener("focus", redrawReview);
  $.review.addEventListener("blur", redrawReview);
  $.confirm.addEventListener("change", redrawReview);
  $.import.addEventListener("click", importRecord);
  document.addEventListener("paste", onPaste, true);
  for (const type of ["dragenter", "dragover", "drop"]) document.addEventListener(type, onDrag, true);
  document.addEventListener("dragenter", () => { if (isOpen()) $.drop.classList.add("image-dragover"); }, true);
  document.addEventListener("dragleave", (event) => {
    if (isOpen() && !event.relatedTarget) $.drop.classList.remove("image-dragover");
  }, true);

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

export const RoveImageImport = Object.freeze({ open, close, nativeDrag, nativeDrop, readPicture, isOpen, result });

/** Builds and wires the dialog. `given`: editor (the editor's bridge object), scoringOpen(). */
export function startImageImport(given) {
  Object.assign(links, given);
  ({ dialog, parts: $ } = buildDialog());
  wire();
  return RoveImageImport;
}
