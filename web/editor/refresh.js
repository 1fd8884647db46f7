// After every change: status texts, control states, the move strip, the board, and the change event.
import { S, el } from "./state.js";
import { currentKomi, first, moveAt, lastStep, moveOf, activeVariation, restoreState } from "./session.js";
import { lineEntry, catalog } from "./lines.js";
import { syncEditors } from "./text-fields.js";
import { drawMoveStrip } from "./strip.js";
import { draw, geometry } from "./board.js";
import { redrawnSerialized } from "./record-text.js";

export const IMAGE_TITLE = "画像から取り込んだ局面";
const IMAGE_COMMENT = "画像から石の配置を取り込みました。着手順・アゲハマ・コウ履歴は不明です。";
const GAME_INFO = [
  ["GN", "対局名"], ["PB", "黒番"], ["BR", "棋力"], ["PW", "白番"], ["WR", "棋力"], ["EV", "大会"],
  ["RO", "回戦"], ["DT", "日付"], ["PC", "場所"], ["RE", "結果"], ["GC", "対局説明"],
];
const METADATA = [
  ["PB", "黒番"], ["PW", "白番"], ["GN", "対局名"], ["EV", "大会"], ["DT", "日付"], ["RE", "結果"],
  ["RU", "ルール"], ["GC", "対局説明"],
];

export function recordTitle(root = S.root, name = S.originalName) {
  const gn = first(root.props, "GN");
  if (gn) return gn;
  if (name && name !== "rove.sgf") return name.replace(/\.sgf$/i, "");
  return "新しい碁盤";
}

/** Lines of the comment panel for the shown step: [label, value] pairs and then the comment. */
export function commentLines(root, node, step) {
  const info = [];
  if (step === 0) {
    for (const [key, label] of GAME_INFO) {
      const value = first(root.props, key);
      if (!value) continue;
      if (key === "GN" && value === IMAGE_TITLE) continue;
      info.push([label, value]);
    }
  }
  let comment = first(node.props, "C") ?? "";
  if (comment === IMAGE_COMMENT || comment === `${IMAGE_COMMENT}画像の範囲外は未確認です。`) comment = "";
  return { info, comment };
}

/** Options of the branch selector for a Node. */
export function branchOptions(node) {
  return node.children.map((child, i) => {
    const entry = lineEntry(child);
    let text = entry.lane === 0 ? "本譜" : `変化${entry.lane}`;
    const move = moveOf(child);
    if (move) text += move.value === "" ? " パス" : `：${move.key === "B" ? "黒" : "白"}${entry.label}`;
    return { value: i, text };
  });
}

function text(id, value) {
  const node = el(id);
  if (node && node.textContent !== value) node.textContent = value;
}

function disable(ids, flag) {
  for (const id of ids) {
    const node = el(id);
    if (node) node.disabled = Boolean(flag);
  }
}

function setTitle() {
  const heading = el("record-title");
  if (!heading) return;
  const title = recordTitle();
  const nameNode = heading.querySelector(".title-text") ?? heading;
  nameNode.textContent = title;
  heading.title = title;
  const note = el("record-note");
  if (note) {
    const image = first(S.root.props, "XVNIMAGE") === "1" || title === IMAGE_TITLE;
    note.hidden = !image;
    note.textContent = image ? "着手順・コウ履歴は不明です。" : "";
    if (image && first(S.root.props, "XVNPARTIAL") === "1") note.title = "画像の範囲外は未確認です。";
    else note.removeAttribute("title");
  }
}

/** The comment panel: the game information at the root, then the comment of the shown Node. */
function drawCommentPanel(panel) {
  const { info, comment } = commentLines(S.root, S.route[S.index], S.index);
  const parts = [];
  if (info.length) {
    const list = document.createElement("dl");
    list.className = "game-info";
    for (const [label, value] of info) {
      const dt = document.createElement("dt");
      dt.textContent = label;
      const dd = document.createElement("dd");
      dd.textContent = value;
      list.append(dt, dd);
    }
    parts.push(list);
  }
  if (comment) {
    const p = document.createElement("p");
    p.className = "comment-text";
    p.textContent = comment;
    parts.push(p);
  }
  panel.replaceChildren(...parts);
  panel.hidden = parts.length === 0;
}

function drawMetadata(metadata) {
  const items = [];
  for (const [key, label] of METADATA) {
    if (!S.root.props[key]) continue;
    const dt = document.createElement("dt");
    dt.textContent = label;
    const dd = document.createElement("dd");
    dd.textContent = first(S.root.props, key) ?? "";
    items.push(dt, dd);
  }
  metadata.replaceChildren(...items);
}

/** The branch selector, shown where the shown Node has two children or more. */
function drawBranches(branch) {
  const node = S.route[S.index];
  const show = node.children.length >= 2;
  const wrap = el("branch-wrap") ?? branch;
  wrap.hidden = !show;
  if (!show) return;
  branch.replaceChildren(...branchOptions(node).map((o) => {
    const option = document.createElement("option");
    option.value = String(o.value);
    option.textContent = o.text;
    return option;
  }));
  branch.value = String(S.choices.get(node) ?? 0);
}

/** The slider and the move number field at the shown move. */
function drawMoveFields(position, lastMove) {
  const slider = el("slider");
  if (slider) {
    slider.max = String(S.gameMaxMove);
    slider.value = String(position.move);
    slider.setAttribute("aria-valuetext", `${position.move}手`);
  }
  const jump = el("jump");
  if (jump) {
    jump.max = String(lastMove);
    jump.value = String(position.move);
  }
}

function statusTexts() {
  const position = S.frames[S.index];
  const lastMove = moveAt(lastStep());
  text("move", `手数${position.move}／${lastMove}手`);
  text("black-captures", `アゲハマ ${position.captures[1]}`);
  text("white-captures", `アゲハマ ${position.captures[2]}`);
  for (const [id, prop, fallback] of [["black-name", "PB", "黒番"], ["white-name", "PW", "白番"]]) {
    const name = first(S.root.props, prop) || fallback;
    text(id, name);
    el(id)?.setAttribute("title", name);
  }
  el("black-turn")?.classList.toggle("active", position.turn === 1);
  el("white-turn")?.classList.toggle("active", position.turn === 2);
  const komi = el("komi-input");
  if (komi) {
    if (document.activeElement !== komi) komi.value = String(currentKomi());
    komi.disabled = Boolean(S.insertion) || S.scoring;
  }

  const panel = el("comment-panel");
  if (panel) drawCommentPanel(panel);
  const metadata = el("metadata");
  if (metadata) drawMetadata(metadata);
  const branch = el("branch");
  if (branch) drawBranches(branch);
  drawMoveFields(position, lastMove);

  text("numbers", S.numbers ? "手数無表示" : "手数の表示");
  el("view")?.setAttribute("aria-pressed", String(!S.editing));
  el("edit")?.setAttribute("aria-pressed", String(S.editing));

  const surface = el("board");
  if (surface) {
    const mode = S.editing ? "編集モード。矢印で交点を選びEnterで着手。" : "閲覧モード。石を押すとその手へ移動。";
    surface.setAttribute("aria-label", `${S.size}路、${position.move}手。${position.turn === 1 ? "黒" : "白"}番。${mode}`);
  }
}

const INSERTION_BLOCKED = [
  "view", "new", "size", "open", "import-text", "save", "export-text", "branch", "jump", "jump-go",
  "handicap", "first", "back", "back10", "next", "next10", "last", "save-main", "save-clean", "save-image",
  "print", "gif-create", "load-text-choice", "score", "recovery-save", "recovery-restore", "line-picker",
];
const EDIT_BLOCKED = ["tool", "label-text", "turn", "comment-edit", "apply-comment", "apply-info", "clear-board"];

/** Enables and labels the editing controls. */
export function editRefresh() {
  const inserting = Boolean(S.insertion);
  const blocked = !S.editing || inserting;
  disable(["undo"], blocked || !S.undoStack.length);
  disable(["redo"], blocked || !S.redoStack.length);
  const insert = el("insert");
  if (insert) {
    insert.disabled = !S.editing;
    insert.textContent = inserting ? "終了する" : "ここへ挿入";
    insert.title = inserting ? "挿入を終了します" : "直近の手に続いて挿入します";
    insert.classList.toggle("active", inserting);
  }
  const cancel = el("cancel-insert");
  if (cancel) cancel.hidden = !inserting;
  const variation = activeVariation();
  disable(["promote", "delete-branch"], blocked || !variation);
  disable(["mainline"], inserting);
  disable(EDIT_BLOCKED, blocked);
  for (const input of document.querySelectorAll("[data-info-prop], [data-editor-tool]")) input.disabled = blocked;
  for (const id of INSERTION_BLOCKED) {
    const node = el(id);
    if (!node) continue;
    // Placeholders of actions that arrive with later modules stay disabled.
    node.disabled = inserting || node.dataset.pending === "true";
  }
  disable(["first", "back", "back10"], inserting || S.index === 0);
  disable(["last", "next", "next10"], inserting || S.index === lastStep());
  const slider = el("slider");
  if (slider) slider.disabled = inserting || S.route.length <= 1;
  disable(["pass"], !S.editing);
  disable(["delete-move"], !S.editing || inserting || S.index === 0);
  for (const fn of followers.controls) fn();
  syncEditors();
}

function announce() {
  queueMicrotask(() => window.dispatchEvent(new Event("rove-position-change")));
}

/** The record lock's checkbox follows the mode and the view button. */
export function syncLock() {
  const lock = el("board-lock");
  if (!lock) return;
  lock.checked = !S.editing;
  lock.disabled = Boolean(el("view")?.disabled);
}

const followers = { controls: [], redraw: [] };

/**
 * Start-up wiring of the views that follow the editor: `controls` runs whenever the editing controls
 * are set (every refresh), `redraw` after every full redraw.
 */
export function followRefresh({ controls = null, redraw = null }) {
  if (controls) followers.controls.push(controls);
  if (redraw) followers.redraw.push(redraw);
}

/** Updates every display after a change. */
export function refresh() {
  S.analysisPreview = null;
  if (typeof document === "undefined") return;
  document.documentElement.classList.toggle("editing-mode", S.editing);
  // The catalogue serves the slider, the branch selector and the move strip below.
  catalog();
  setTitle();
  statusTexts();
  editRefresh();
  syncLock();

  const written = redrawnSerialized();
  if (S.lastWritten !== null && written !== S.lastWritten) {
    const box = el("sgf");
    if (box) box.value = "";
  }
  S.lastWritten = written;
  const wrap = document.querySelector(".canvas-wrap");
  if (wrap) wrap.style.setProperty("--board-preferred", `${geometry().extent}px`);

  drawMoveStrip(false);
  draw();
  for (const fn of followers.redraw) fn();
  announce();
}

/** Makes a History entry the present state and redraws. */
export function restore(entry) {
  restoreState(entry);
  refresh();
}
