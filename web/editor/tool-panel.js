// The board tools' pop-up (tool table, label text, editor buttons) and the board's drag-stroke pointers.
import { S, el, hooks } from "./state.js";
import { pointAt } from "./board.js";
import { showTab } from "./workspace.js";
import { DRAG_TOOLS, LABEL_LIMIT, setTool, pressStroke, moveStroke, endStroke, strokeRunning, strokePointer } from "./tools.js";

/** Value, option text, description line and tooltip of each tool, in the table's order. */
export const TOOL_TABLE = [
  ["AB", "黒石 ●", "を盤面に配置", "黒石を配置します。ドラッグで連続操作できます"],
  ["upper", "英大文字", "を順番に配置", "A〜Zを順番に配置します。Zの次はAに戻ります"],
  ["AW", "白石 ○", "を盤面に配置", "白石を配置します。ドラッグで連続操作できます"],
  ["lower", "英小文字", "を順番に配置", "a〜zを順番に配置します。zの次はaに戻ります"],
  ["TR", "三角 △", "を盤面に配置", "交点に三角の記号を付けます。ドラッグで連続操作できます"],
  ["number", "数字", "を順番に配置", "交点に数字を順に付けます"],
  ["SQ", "四角 □", "を盤面に配置", "交点に四角の記号を付けます。ドラッグで連続操作できます"],
  ["label", "文章入力", "10px・青文字で横書き", "入力した文字を交点に付けます"],
  ["CR", "丸 ○", "を盤面に配置", "交点に丸の記号を付けます。ドラッグで連続操作できます"],
  ["DD", "網掛け", "盤面に領域作成", "網掛けで盤面に領域を作成します。ドラッグで連続操作できます"],
  ["MA", "バツ ×", "を盤面に配置", "交点にバツの記号を付けます。ドラッグで連続操作できます"],
  ["clear", "要素を削除", "着手以外を消去", "追加石や記号を削除します。ドラッグで連続操作できます"],
];

const buttonText = (value, text) => (DRAG_TOOLS.has(value) ? `＊ ${text}` : text);

function toolName(value) {
  if (value === "AE") return "石を取り除く";
  return TOOL_TABLE.find(([v]) => v === value)?.[1] ?? "ツール";
}

function buildTable() {
  const selector = el("tool");
  const table = el("tool-table");
  if (!selector || !table) return;
  const options = [["play", "着手"], ...TOOL_TABLE.map(([value, text]) => [value, text]), ["AE", "石を取り除く"]];
  selector.replaceChildren(...options.map(([value, text]) => {
    const option = document.createElement("option");
    option.value = value;
    option.textContent = text;
    return option;
  }));
  table.replaceChildren(...TOOL_TABLE.map(([value, text, line, tip]) => {
    const button = document.createElement("button");
    button.type = "button";
    button.className = "tool-button";
    button.dataset.tool = value;
    button.dataset.editorTool = "";
    button.title = tip;
    button.setAttribute("aria-pressed", "false");
    const name = document.createElement("span");
    name.className = "tool-name";
    name.textContent = buttonText(value, text);
    const description = document.createElement("small");
    description.textContent = line;
    button.append(name, description);
    return button;
  }));
}

/** Shows the present tool in the selector, the buttons, the summary, the label row and the board. */
function showTool(tool) {
  const selector = el("tool");
  if (selector) selector.value = tool;
  for (const button of document.querySelectorAll("#tool-table .tool-button")) {
    const on = button.dataset.tool === tool;
    button.classList.toggle("selected", on);
    button.setAttribute("aria-pressed", String(on));
  }
  const summary = el("tool-summary");
  if (summary) summary.textContent = tool === "play" ? "ツール" : toolName(tool);
  const row = el("label-row");
  if (row) row.hidden = tool !== "label";
  // Drag tools take every touch gesture; otherwise the page may still pan vertically over the board.
  const board = el("board");
  if (board) board.style.touchAction = DRAG_TOOLS.has(tool) ? "none" : "pan-y";
  el("tool-area")?.classList.toggle("tool-active", tool !== "play");
}

function closePopup() {
  const popup = el("tool-popup");
  if (popup) popup.open = false;
}

function choose(tool) {
  if (strokeRunning()) endStroke();
  setTool(tool);
  if (tool !== "label") closePopup();
  else el("label-text")?.focus();
}

function wirePopup() {
  const selector = el("tool");
  selector?.addEventListener("change", () => choose(selector.value));
  el("tool-table")?.addEventListener("click", (event) => {
    const button = event.target.closest(".tool-button");
    if (!button || button.disabled) return;
    choose(button.dataset.tool);
  });
  el("tool-close")?.addEventListener("click", () => {
    choose("play");
    closePopup();
  });
  const reveal = (id, field) => {
    showTab("moves");
    const target = el(id);
    target?.scrollIntoView({ block: "nearest" });
    (field ? target?.querySelector(field) : target)?.focus();
  };
  el("edit-comment")?.addEventListener("click", () => reveal("comment-edit"));
  el("edit-info")?.addEventListener("click", () => reveal("info-section", "input"));
  el("label-text")?.setAttribute("maxlength", String(LABEL_LIMIT));
  hooks.toolChanged = showTool;
  hooks.resetTools = () => {
    if (el("tool")?.value !== S.tool) S.serial = 1;
    showTool(S.tool);
    closePopup();
  };
}

/** A stroke ends at its pointer's release anywhere in the window; the board swallows the click that follows. */
function wireStrokes() {
  const board = el("board");
  if (!board) return;
  board.addEventListener("pointerdown", (event) => {
    // A flag left by a stroke whose release never reached the board must not eat this press's click.
    delete board.dataset.swallowClick;
    if (event.button !== 0) return;
    const point = pointAt(event);
    const pressed = pressStroke(point, event.pointerId);
    if (!pressed) return;
    if (pressed === "blocked") {
      // The refusal was reported; the click of this press must not try again with a question.
      board.dataset.swallowClick = "true";
      return;
    }
    // The swallowed click would have moved the keyboard focus point here and dropped its frame.
    S.focusPoint = point;
    S.keyboardBoard = false;
    board.dataset.swallowClick = "true";
    try {
      board.setPointerCapture(event.pointerId);
    } catch {
      // Without capture the window's release handler below still ends the stroke.
    }
    event.preventDefault();
  });
  board.addEventListener("pointermove", (event) => {
    if (strokePointer() !== event.pointerId) return;
    moveStroke(pointAt(event), event.pointerId);
  });
  const finish = (event) => {
    if (strokePointer() === event.pointerId) endStroke(event.type === "pointercancel");
  };
  window.addEventListener("pointerup", finish, true);
  window.addEventListener("pointercancel", finish, true);
  board.addEventListener("lostpointercapture", (event) => {
    if (strokePointer() === event.pointerId) endStroke();
  });
  document.addEventListener("keydown", (event) => {
    if (event.key !== "Escape" || !strokeRunning()) return;
    event.preventDefault();
    endStroke(true);
  }, true);
  window.addEventListener("blur", () => {
    if (strokeRunning()) endStroke();
  });
}

export function wireTools() {
  buildTable();
  wirePopup();
  wireStrokes();
  showTool(S.tool);
}
