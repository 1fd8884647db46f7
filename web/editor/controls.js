// Wires the editor's controls, keys and the board surface to the editor operations.
import { GoSgf } from "../core/sgf.js";
import { S, el } from "./state.js";
import { report, rebuild } from "./session.js";
import { at, byMoves, jump, slide, mainline, chooseLine, chooseBranch, wheelStep } from "./navigation.js";
import { dialogOpen, isTextTarget } from "./focus.js";
import { history, canLeave, resetHistory } from "./history.js";
import {
  place, startOrFinishInsert, cancelInsert, promote, deleteBranch, deleteTail, switchTurn, applyComment,
} from "./edit.js";
import {
  applyInfo, changeKomi, startHandicap, clearBoard, flipColors, pressView, pressEdit, setRoot, dispatchReplaced,
} from "./record-edits.js";
import {
  draw, clickPoint, moveFocus, rotateBoard, mirrorBoard, resetOrientation, setCoordinates, noteBoardWidth,
} from "./board.js";
import { drawMoveStrip } from "./strip.js";
import { refresh, syncLock } from "./refresh.js";
import { stopAutoPlay } from "./autoplay.js";
import { confirmDialog } from "./dialogs.js";

function on(id, type, handler) {
  const node = el(id);
  if (node) node.addEventListener(type, handler);
  return node;
}

/** New board of the chosen size (size selector). */
export async function newBoard(size) {
  const selector = el("size");
  const putBack = () => { if (selector) selector.value = String(S.size); };
  if (S.insertion) return putBack();
  if (!(await canLeave()) || S.insertion) return putBack();
  if (S.dirty && !(await confirmDialog("保存していない変更があります。現在の棋譜を置き換えますか？"))) return putBack();
  const box = el("sgf");
  if (box) box.value = "";
  setRoot(GoSgf.create(size), size);
  S.editing = true;
  S.dirty = false;
  S.focusPoint = 0;
  S.originalName = "rove.sgf";
  resetHistory();
  rebuild();
  dispatchReplaced();
  refresh();
  report(`${size}路の新しい碁盤です。編集モードで石を打てます。`);
  return undefined;
}

function wireNavigation() {
  on("first", "click", () => at(0));
  on("last", "click", () => at(S.route.length - 1));
  on("back", "click", () => byMoves(-1));
  on("next", "click", () => byMoves(1));
  on("back10", "click", () => byMoves(-10));
  on("next10", "click", () => byMoves(10));
  on("slider", "input", (event) => slide(event.target.value));
  on("jump-go", "click", () => jump(el("jump")?.value));
  on("jump", "keydown", (event) => {
    if (event.key === "Enter") {
      event.preventDefault();
      jump(event.target.value);
    }
  });
  on("branch", "change", async (event) => {
    const ok = await chooseBranch(event.target.value);
    if (!ok) event.target.value = String(S.choices.get(S.route[S.index]) ?? 0);
  });
  on("line-picker", "change", (event) => {
    const entry = S.branchCatalog[Number(event.target.value)];
    if (!entry) return;
    if (entry.number === 0) chooseLine(entry);
    else chooseLine(entry, entry.anchor);
  });
  on("mainline", "click", () => mainline());

  document.addEventListener("keydown", (event) => {
    if (event.defaultPrevented || event.ctrlKey || event.altKey || event.metaKey) return;
    if (!["ArrowRight", "ArrowDown", "ArrowLeft", "ArrowUp"].includes(event.key)) return;
    if (isTextTarget(event.target) || event.target === el("board")) return;
    if (dialogOpen() || S.scoring) return;
    const forward = event.key === "ArrowRight" || event.key === "ArrowDown";
    const ten = event.shiftKey && (event.key === "ArrowRight" || event.key === "ArrowLeft");
    event.preventDefault();
    byMoves((forward ? 1 : -1) * (ten ? 10 : 1));
  });
}

function wireEditing() {
  on("undo", "click", () => history(true));
  on("redo", "click", () => history(false));
  on("insert", "click", () => startOrFinishInsert());
  on("cancel-insert", "click", () => cancelInsert());
  on("promote", "click", () => promote());
  on("delete-branch", "click", () => deleteBranch());
  on("delete-move", "click", () => deleteTail());
  on("pass", "click", () => place(null));
  on("turn", "click", () => switchTurn());
  on("apply-comment", "click", () => applyComment());
  on("apply-info", "click", () => applyInfo());
  on("clear-board", "click", () => clearBoard());
  on("flip-colors", "click", () => flipColors());
  on("view", "click", () => pressView());
  on("edit", "click", () => pressEdit());
  on("board-lock", "change", (event) => {
    if (event.target.checked) el("view")?.click();
    else el("edit")?.click();
    queueMicrotask(() => { event.target.checked = !S.editing; });
  });
  const komi = on("komi-input", "change", (event) => changeKomi(event.target));
  komi?.addEventListener("keydown", (event) => {
    event.stopPropagation();
    if (event.key === "Enter") {
      event.preventDefault();
      event.target.blur();
    }
  });
  on("handicap", "change", (event) => {
    const h = Number(event.target.value);
    event.target.value = "0";
    startHandicap(h);
  });
  on("size", "change", (event) => newBoard(Number(event.target.value)));

  document.addEventListener("keydown", (event) => {
    // Tab and the arrow keys end the Delete key's focus style wherever the focus is.
    if (event.key === "Tab" || event.key.startsWith("Arrow")) el("board")?.classList.remove("delete-key-focus");
    if (event.key !== "Delete" || event.repeat || event.defaultPrevented) return;
    if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return;
    if (S.scoring || dialogOpen() || isTextTarget(event.target)) return;
    const button = el("delete-move");
    if (!button || button.disabled || button.closest("[inert]")) return;
    event.preventDefault();
    el("board")?.classList.add("delete-key-focus");
    button.click();
  });
}

function wireView() {
  on("numbers", "click", () => {
    S.numbers = !S.numbers;
    refresh();
  });
  on("recent", "change", (event) => {
    S.recent = event.target.checked;
    if (S.recent) S.numbers = true;
    refresh();
  });
  on("rotate-left", "click", () => rotateBoard(-1));
  on("rotate-right", "click", () => rotateBoard(1));
  on("rotate-reset", "click", () => resetOrientation());
  on("mirror", "click", () => mirrorBoard());
  for (const input of document.querySelectorAll("input[name=coordinates]")) {
    input.addEventListener("change", () => setCoordinates(input.value === "on" && input.checked));
  }
  const showAngle = () => {
    const angle = el("rotation-angle");
    if (angle) angle.textContent = `${S.boardRotation * 90}°`;
    for (const input of document.querySelectorAll("input[name=coordinates]")) {
      input.checked = (input.value === "on") === S.showCoordinates;
    }
  };
  window.addEventListener("rove-board-view", showAngle);
  window.addEventListener("rove-record-replaced", () => resetOrientation());
  window.addEventListener("rove-position-change", () => syncLock());
  window.addEventListener("workspace-layout", () => {
    drawMoveStrip();
    draw();
  });
  showAngle();
}

function wireBoard() {
  const board = el("board");
  if (!board) return;
  board.addEventListener("click", (event) => {
    if (event.button !== 0) return;
    if (board.dataset.swallowClick === "true") {
      delete board.dataset.swallowClick;
      return;
    }
    const point = clickPoint(event);
    if (point === null) return;
    const framed = S.keyboardBoard;
    S.keyboardBoard = false;
    S.focusPoint = point;
    board.classList.remove("delete-key-focus");
    place(point);
    // A click that only reports (an illegal point, view mode) redraws nothing: drop the frame here.
    if (framed) draw();
  });
  board.addEventListener("keydown", (event) => {
    const mod = event.ctrlKey || event.altKey || event.metaKey || event.shiftKey;
    switch (event.key) {
      case "ArrowDown":
      case "ArrowUp":
        event.preventDefault();
        board.classList.remove("delete-key-focus");
        if (!mod) {
          if (!dialogOpen() && !S.scoring) byMoves(event.key === "ArrowDown" ? 1 : -1);
        } else moveFocus(0, event.key === "ArrowDown" ? 1 : -1);
        break;
      case "ArrowLeft":
      case "ArrowRight":
        event.preventDefault();
        board.classList.remove("delete-key-focus");
        moveFocus(event.key === "ArrowLeft" ? -1 : 1, 0);
        break;
      case "Enter":
      case " ":
        event.preventDefault();
        place(S.focusPoint);
        break;
      case "Tab":
        board.classList.remove("delete-key-focus");
        break;
      default:
    }
  });
  board.addEventListener("blur", () => {
    board.classList.remove("delete-key-focus");
    if (S.keyboardBoard) {
      S.keyboardBoard = false;
      draw();
    }
  });
  board.addEventListener("wheel", (event) => {
    if (wheelStep(event, performance.now(), stopAutoPlay)) event.preventDefault();
  }, { passive: false });
  if (typeof ResizeObserver === "function") {
    let lastWidth = board.clientWidth;
    noteBoardWidth(lastWidth);
    new ResizeObserver((entries) => {
      const width = entries[entries.length - 1].contentBoxSize?.[0]?.inlineSize ?? board.clientWidth;
      noteBoardWidth(width);
      if (width === lastWidth) return;
      lastWidth = width;
      draw();
      window.dispatchEvent(new Event("rove-board-view"));
    }).observe(board);
  }
}

/** One delegated click handler for the strip's buttons. */
function wireMoveStrip() {
  const strip = el("move-strip");
  if (!strip) return;
  strip.addEventListener("click", (event) => {
    const button = event.target.closest("button");
    if (!button || button.disabled) return;
    if (button._chip) {
      chooseLine(button._chip.entry, button._chip.node);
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

export function fillSizeSelector() {
  const selector = el("size");
  if (!selector) return;
  const options = [];
  for (let n = 4; n <= 19; n++) {
    const option = document.createElement("option");
    option.value = String(n);
    option.textContent = `${n}路`;
    options.push(option);
  }
  selector.replaceChildren(...options);
  selector.value = String(S.size);
}

export function wireControls() {
  wireNavigation();
  wireEditing();
  wireView();
  wireBoard();
  wireMoveStrip();
}

