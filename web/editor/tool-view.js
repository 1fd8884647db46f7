// How the board tools look: the tool table, the selected tool in the selector, the buttons, the summary
// and the board's touch action, and the pop-up's closed state.
import { S, el } from "./state.js";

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

function toolName(value) {
  if (value === "AE") return "石を取り除く";
  return TOOL_TABLE.find(([v]) => v === value)?.[1] ?? "ツール";
}

/** Tools that paint along a press-and-drag. */
export const DRAG_TOOLS = new Set(["AB", "AW", "TR", "SQ", "CR", "MA", "DD", "clear"]);
export const LABEL_LIMIT = 80;

export const buttonText = (value, text) => (DRAG_TOOLS.has(value) ? `＊ ${text}` : text);

/** Shows the present tool in the selector, the buttons, the summary, the label row and the board. */
export function showTool(tool) {
  if (typeof document === "undefined") return;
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

export function closePopup() {
  const popup = el("tool-popup");
  if (popup) popup.open = false;
}

/** Closes the tool pop-up and shows the present tool (the label counter restarts on a change). */
export function resetTools() {
  if (typeof document === "undefined") return;
  if (el("tool")?.value !== S.tool) S.serial = 1;
  showTool(S.tool);
  closePopup();
}
