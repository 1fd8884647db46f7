// The move animation in the save tab: a range of positions of the shown line drawn as the board shows
// them and written as an animated GIF, with progress and cancel, a preview, and saving.
import { GoExport } from "../formats/export.js";
import { MSG_GIF_FRAME } from "../formats/gif.js";
import { S, el } from "./state.js";
import { report, reportSaved, lastStep, moveAt } from "./session.js";
import { draw } from "./board.js";
import { messageOf } from "../core/errors.js";

export const MSG_RANGE = "開始・終了を選択中の手順の範囲内で指定してください（最大500局面）。";
export const MSG_PENDING = "先に盤面を進めて、挿入後の確認が必要な着手を処理してください。";
export const MSG_CANCELLED = "GIF作成を中止しました。";
export const MAX_FRAMES = 500;
const GIF_NAME = "手順.gif";
const SECONDS = [["0.5秒", "0.5"], ["1秒", "1"], ["2秒", "2"], ["3秒", "3"], ["4秒", "4"], ["5秒", "5"]];
const SCALES = [["100%", "1"], ["75%", "0.75"], ["50%", "0.5"]];

const A = {
  built: null, // { blob, url } of the last animation
  cancelled: false,
  refreshed: false, // the end field has been set by a refresh
  max: 0,
  surface: null, // reused canvas the frames are scaled into
};


function make(tag, props = {}, ...children) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === "text") node.textContent = value;
    else if (key in node && typeof node[key] !== "object") node[key] = value;
    else node.setAttribute(key, value);
  }
  node.append(...children);
  return node;
}

function selector(id, label, options, chosen) {
  const select = make("select", { id });
  for (const [text, value] of options) select.append(make("option", { value, text, selected: value === chosen }));
  return make("label", { className: "field" }, label, select);
}

function buildMenu() {
  const pane = el("pane-save");
  if (!pane || el("gif-options")) return;
  const number = (id, before, initial) =>
    make("label", { className: "field" }, before, make("input", { type: "number", id, min: "0", step: "1", value: initial }), "手");
  const details = make("details", { id: "gif-options", className: "pane-section gif-options" },
    make("summary", { text: "手順をGIF画像保存", title: "開始・終了手数を指定して、手順を動くGIF画像にします" }),
    make("div", { className: "gif-fields" },
      number("gif-start", "開始", "0"), number("gif-end", "終了", "0"),
      selector("gif-seconds", "間隔", SECONDS, "1"), selector("gif-scale", "サイズ", SCALES, "1"),
      make("label", { className: "field" }, make("input", { type: "checkbox", id: "gif-loop", checked: true }), "繰り返す")),
    make("p", { className: "gif-note", text: "現在選んでいる手順を保存します。作成前に手順と手数表示を整えてください。" }),
    make("div", { className: "save-actions" },
      make("button", { type: "button", id: "gif-create", className: "btn", text: "GIFを作成", title: "指定範囲のGIFを作成してプレビューを表示します" }),
      make("button", { type: "button", id: "gif-save", className: "btn", text: "GIFを保存", title: "作成済みのGIFをデバイスに保存します", hidden: true }),
      make("button", { type: "button", id: "gif-toggle", className: "btn small", text: "プレビューを畳む", hidden: true })),
    make("p", { id: "gif-status", className: "gif-status", role: "status" }),
    make("img", { id: "gif-preview", className: "gif-preview", alt: "作成した手順GIFのプレビュー", hidden: true }));
  const anchor = pane.querySelector(".save-section");
  if (anchor) anchor.after(details);
  else pane.append(details);

  const progress = make("dialog", { id: "gif-progress", className: "app-dialog gif-progress" },
    make("h2", { text: "GIFを作成しています" }),
    make("p", { id: "gif-progress-text", className: "dialog-message", role: "status", text: "GIFを作成しています" }),
    make("div", { className: "dialog-buttons" }, make("button", { type: "button", id: "gif-cancel", text: "中止" })));
  document.body.append(progress);
}

function setStatus(text) {
  const line = el("gif-status");
  if (line) line.textContent = text;
}

const lastMove = () => moveAt(lastStep());

/** Fields follow the shown line: their maximum, and the end while the user has not chosen one. */
function followLine() {
  const start = el("gif-start");
  const end = el("gif-end");
  if (!start || !end) return;
  const max = lastMove();
  const previous = A.max;
  start.max = end.max = String(max);
  const value = Number(end.value);
  if (!A.refreshed || value === previous || value > max) end.value = String(max);
  if (Number(start.value) > max) start.value = "0";
  A.refreshed = true;
  A.max = max;
}

function showBuilt(on) {
  for (const id of ["gif-save", "gif-toggle", "gif-preview"]) {
    const node = el(id);
    if (node) node.hidden = !on;
  }
  const toggle = el("gif-toggle");
  if (toggle) {
    toggle.textContent = "プレビューを畳む";
    toggle.setAttribute("aria-expanded", String(on));
  }
}

function release() {
  if (A.built) URL.revokeObjectURL(A.built.url);
  A.built = null;
  const preview = el("gif-preview");
  if (preview) preview.removeAttribute("src");
}

/** Drops a built animation when the board changes; never while one is being built. */
/** Follows every redraw: an animation built from the board as it was is dropped; the range follows the line. */
export function followAnimation() {
  invalidateGif();
  followLine();
}

export function invalidateGif() {
  if (S.exporting || !el("gif-options")) return;
  if (!A.built && el("gif-save")?.hidden !== false) return;
  release();
  showBuilt(false);
}

/** Route steps of move numbers start..end, the last step carrying each number; null when invalid. */
export function framesFor(startText, endText) {
  const whole = (text) => (/^\d+$/.test(String(text).trim()) ? Number(text) : NaN);
  const start = whole(startText);
  const end = whole(endText);
  if (!(start <= end && end <= lastMove() && end - start < MAX_FRAMES)) return null;
  const byMove = new Map();
  for (let step = 0; step < S.route.length; step++) {
    const move = moveAt(step);
    if (move >= start && move <= end) byMove.set(move, step);
  }
  const steps = [...byMove.keys()].sort((a, b) => a - b).map((move) => byMove.get(move));
  return steps.length ? steps : null;
}

/**
 * RGBA pixels of the board as shown at `step`, `side` pixels square whatever the board's size now:
 * the board is drawn without the keyboard frame or an analysis preview, scaled to `side`, and then
 * drawn again as it was.
 */
export function pictureAt(step, side) {
  const board = el("board");
  const index = S.index;
  const frame = S.keyboardBoard;
  try {
    S.index = step;
    S.keyboardBoard = false;
    draw(false);
    if (!A.surface || A.surface.width !== side) {
      A.surface = make("canvas", { width: side, height: side });
    }
    const context = A.surface.getContext("2d", { willReadFrequently: true });
    if (!context || !board?.width) throw new Error(GoExport.MSG_IMAGE);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    context.clearRect(0, 0, side, side);
    context.drawImage(board, 0, 0, board.width, board.height, 0, 0, side, side);
    return context.getImageData(0, 0, side, side).data;
  } finally {
    // The board shows the current position again before anything else can look at it.
    S.index = index;
    S.keyboardBoard = frame;
    draw();
  }
}

// A task boundary without the clamping of nested timers.
function nextTask() {
  return new Promise((resolve) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      channel.port1.close();
      resolve();
    };
    channel.port2.postMessage(null);
  });
}

function setBusy(on) {
  S.exporting = on;
  const page = el("workspace");
  if (page) page.inert = on;
  const dialog = el("gif-progress");
  if (on) {
    A.cancelled = false;
    el("gif-progress-text").textContent = "GIFを作成しています";
    dialog?.showModal();
  } else if (dialog?.open) dialog.close();
}

/** Builds the animation of the chosen range; answers whether one was made. */
export async function createGif() {
  if (S.exporting) return false;
  const steps = framesFor(el("gif-start")?.value ?? "", el("gif-end")?.value ?? "");
  if (!steps) {
    setStatus(MSG_RANGE);
    return false;
  }
  const upTo = steps[steps.length - 1];
  for (let n = 0; n <= upTo; n++) {
    if (S.issues[n]) {
      setStatus(MSG_PENDING);
      return false;
    }
  }
  const seconds = Number(el("gif-seconds")?.value) || 1;
  const scale = Number(el("gif-scale")?.value) || 1;
  const loop = el("gif-loop")?.checked ?? true;
  try {
    setBusy(true);
    const board = el("board");
    const side = Math.max(1, Math.round((board?.getBoundingClientRect().width || 0) * scale));
    const gif = new GoExport.Gif(side, side, loop);
    // The progress dialog and the locked page are laid out before the first frame is drawn.
    await nextTask();
    let done = 0;
    for (const step of steps) {
      if (A.cancelled) throw new Error(MSG_CANCELLED);
      // Drawing a frame, mapping its colours and encoding it are tasks of their own, so the page
      // stays responsive.
      const picture = pictureAt(step, side);
      if (picture.length !== side * side * 4) throw new RangeError(MSG_GIF_FRAME);
      await nextTask();
      const pixels = GoExport.indexed(picture);
      await nextTask();
      if (A.cancelled) throw new Error(MSG_CANCELLED);
      gif.indexedFrame(pixels, seconds);
      done++;
      el("gif-progress-text").textContent = `GIFを作成しています：${done}／${steps.length}局面`;
      await nextTask();
    }
    if (A.cancelled) throw new Error(MSG_CANCELLED);
    const blob = gif.finish();
    release();
    A.built = { blob, url: URL.createObjectURL(blob) };
    const preview = el("gif-preview");
    if (preview) preview.src = A.built.url;
    showBuilt(true);
    setStatus(`${steps.length}局面・${side}×${side}px・${Math.ceil(blob.size / 1000)}KB。保存できます。`);
    // The preview is laid out in a task of its own, before the page is unlocked and redrawn.
    await nextTask();
    return true;
  } catch (error) {
    setStatus(messageOf(error));
    return false;
  } finally {
    setBusy(false);
    // A plain redraw: a full refresh would discard the animation just built.
    draw();
  }
}

/** Saves the built animation as "手順.gif". */
export async function saveGif() {
  if (!A.built) return false;
  try {
    const outcome = await GoExport.saveAs(A.built.blob, GIF_NAME);
    reportSaved(outcome, "手順のGIF画像");
    return outcome.saved;
  } catch (error) {
    report(messageOf(error), true);
    return false;
  }
}

function togglePreview() {
  const preview = el("gif-preview");
  const toggle = el("gif-toggle");
  if (!preview || !toggle || !A.built) return;
  preview.hidden = !preview.hidden;
  toggle.textContent = preview.hidden ? "プレビューを表示" : "プレビューを畳む";
  toggle.setAttribute("aria-expanded", String(!preview.hidden));
}

export function wireAnimation() {
  buildMenu();
  const details = el("gif-options");
  if (!details) return;
  details.addEventListener("toggle", () => {
    if (!details.open) return;
    el("gif-start").value = "0";
    el("gif-end").value = String(lastMove());
  });
  el("gif-create").addEventListener("click", () => createGif());
  el("gif-save").addEventListener("click", () => saveGif());
  el("gif-toggle").addEventListener("click", togglePreview);
  el("gif-cancel").addEventListener("click", () => { A.cancelled = true; });
  // Escape only asks to stop; the dialog closes when the build has ended.
  el("gif-progress").addEventListener("cancel", (event) => {
    event.preventDefault();
    A.cancelled = true;
  });
}
