// The board tools' pop-up (tool table, label text, editor buttons) and the board's drag-stroke pointers.
import { S, el } from "./state.js";
import { pointAt } from "./board.js";
import { showTab } from "./workspace.js";
import { setTool, pressStroke, moveStroke, endStroke, strokeRunning, strokePointer } from "./tools.js";
import { TOOL_TABLE, LABEL_LIMIT, buttonText, showTool, closePopup } from "./tool-view.js";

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
