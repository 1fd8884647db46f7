// The workspace frame: header, board sizing, the tabbed side panel with its layout buttons, the footer.
import { el } from "./state.js";

const TAB_KEYS = ["ArrowLeft", "ArrowRight", "Home", "End"];

function tabs() {
  return [...document.querySelectorAll("#side-tabs [role=tab]")];
}

/** Shows one tab of the side panel; raises "workspace-layout" and a resize. */
export function showTab(name, { focus = false } = {}) {
  const panel = el("side-panel");
  let chosen = null;
  for (const tab of tabs()) {
    const selected = tab.dataset.tab === name;
    tab.setAttribute("aria-selected", String(selected));
    tab.tabIndex = selected ? 0 : -1;
    const pane = el(tab.getAttribute("aria-controls"));
    if (pane) pane.hidden = !selected;
    if (selected) chosen = tab;
  }
  if (!chosen) return;
  if (panel) {
    if (name === "analysis") panel.dataset.layout = "analysis";
    else if (name === "moves") panel.dataset.layout = "edit";
  }
  el("layout-analysis")?.setAttribute("aria-pressed", String(panel?.dataset.layout === "analysis"));
  el("layout-edit")?.setAttribute("aria-pressed", String(panel?.dataset.layout === "edit"));
  if (focus) chosen.focus();
  fitBoard();
  window.dispatchEvent(new Event("workspace-layout"));
  window.dispatchEvent(new Event("resize"));
}

function wireTabs() {
  const list = el("side-tabs");
  if (!list) return;
  list.addEventListener("click", (event) => {
    const tab = event.target.closest("[role=tab]");
    if (!tab || tab.disabled) return;
    showTab(tab.dataset.tab);
    // Choosing the save tab also starts saving the whole record.
    if (tab.dataset.tab === "save") {
      const save = el("save");
      if (save && !save.disabled) save.click();
    }
  });
  list.addEventListener("keydown", (event) => {
    if (!TAB_KEYS.includes(event.key)) return;
    const visible = tabs().filter((t) => !t.hidden && !t.disabled);
    const current = visible.indexOf(document.activeElement);
    if (current < 0 || !visible.length) return;
    event.preventDefault();
    event.stopPropagation();
    let next = current;
    if (event.key === "ArrowLeft") next = (current - 1 + visible.length) % visible.length;
    if (event.key === "ArrowRight") next = (current + 1) % visible.length;
    if (event.key === "Home") next = 0;
    if (event.key === "End") next = visible.length - 1;
    showTab(visible[next].dataset.tab, { focus: true });
  });
  el("layout-analysis")?.addEventListener("click", () => showTab("analysis"));
  el("layout-edit")?.addEventListener("click", () => showTab("moves"));
}

/** Board width for a grid of width w in a window of height h. */
export function boardWidth(w, h) {
  return Math.max(380, Math.min(w - 352, 0.59 * w, Math.max(380, h - 295)));
}

export function fitBoard() {
  const grid = el("ws-grid");
  const area = el("board-area");
  if (!grid || !area) return;
  const w = grid.clientWidth;
  let width = boardWidth(w, window.innerHeight);
  const precise = window.matchMedia?.("(pointer: fine)").matches;
  if (window.innerWidth >= 900 && precise) {
    const column = el("board-col");
    const board = el("board");
    if (column && board) {
      // Height taken by everything in the board column apart from the board itself.
      let others = column.scrollHeight - board.getBoundingClientRect().height;
      const footer = document.querySelector(".ws-footer")?.getBoundingClientRect().height ?? 0;
      const top = column.getBoundingClientRect().top + window.scrollY;
      const fit = (height) => Math.max(240, Math.min(w - 352, 0.59 * w, window.innerHeight - top - height - footer - 28));
      // The navigation row is as wide as the board and wraps when the board is narrow, which takes
      // height from the board in turn. Decide from its one-line width, not from how it wraps now,
      // so that the board grows back once the room is there again.
      const nav = column.querySelector(".nav-row");
      if (nav) {
        const parts = [...nav.children].filter((n) => !n.hidden && n.getBoundingClientRect().width > 0);
        const line = Math.max(0, ...parts.map((n) => n.getBoundingClientRect().height));
        const style = getComputedStyle(nav);
        const gap = parseFloat(style.columnGap) || 0;
        const oneLineWidth = parts.reduce((sum, n) => sum + (n.classList.contains("slider")
          ? parseFloat(getComputedStyle(n).minWidth) || 0 : n.getBoundingClientRect().width), 0)
          + gap * Math.max(0, parts.length - 1);
        others -= nav.getBoundingClientRect().height - line;
        if (fit(others) < oneLineWidth) others += line + (parseFloat(style.rowGap) || 0);
      }
      // The height actually left replaces the rough window-height estimate, in both directions.
      width = fit(others);
    }
  }
  if (window.innerWidth < 720) width = Math.min(window.innerWidth - 24, width);
  area.style.setProperty("--board-size", `${Math.floor(width)}px`);
}

function wireSaveMenu() {
  const button = el("save-menu-button");
  const menu = el("save-menu");
  if (!button || !menu) return;
  const items = () => [...menu.querySelectorAll("[role=menuitem]:not([disabled])")];
  const close = () => {
    menu.hidden = true;
    button.setAttribute("aria-expanded", "false");
  };
  button.addEventListener("click", () => {
    const open = menu.hidden;
    menu.hidden = !open;
    button.setAttribute("aria-expanded", String(open));
    if (open) items()[0]?.focus();
  });
  menu.addEventListener("keydown", (event) => {
    const list = items();
    const i = list.indexOf(document.activeElement);
    if (event.key === "Escape") {
      close();
      button.focus();
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      const next = event.key === "ArrowDown" ? (i + 1) % list.length : (i - 1 + list.length) % list.length;
      list[next]?.focus();
    }
  });
  menu.addEventListener("focusout", (event) => {
    if (!menu.contains(event.relatedTarget) && event.relatedTarget !== button) close();
  });
  document.addEventListener("pointerdown", (event) => {
    if (!menu.hidden && !menu.contains(event.target) && !button.contains(event.target)) close();
  });
  el("menu-more-save")?.addEventListener("click", () => {
    close();
    showTab("save");
  });
}

/** Opens a page shipped with the application in a framed dialog (never a new window). */
export function openDocument(href, title) {
  if (document.querySelector(".doc-dialog[open]")) return;
  const dialog = document.createElement("dialog");
  dialog.className = "doc-dialog";
  const frame = document.createElement("iframe");
  frame.src = href;
  frame.title = title;
  const back = document.createElement("button");
  back.type = "button";
  back.textContent = "碁盤に戻る";
  back.addEventListener("click", () => dialog.close());
  // Keys pressed inside the framed page go to the frame's own document: hand Escape and the
  // reload keys on to this page, so that its guards see them and Escape closes the dialog.
  frame.addEventListener("load", () => {
    let inner;
    try {
      inner = frame.contentWindow;
      if (!inner?.document) return;
    } catch {
      return;
    }
    inner.addEventListener("keydown", (event) => {
      const reload = event.key === "F5" || ((event.key === "r" || event.key === "R") && (event.ctrlKey || event.metaKey));
      if (event.key !== "Escape" && !reload) return;
      const passed = new KeyboardEvent("keydown", {
        key: event.key, code: event.code, ctrlKey: event.ctrlKey, metaKey: event.metaKey, altKey: event.altKey,
        shiftKey: event.shiftKey, repeat: event.repeat, bubbles: true, cancelable: true,
      });
      const taken = !dialog.dispatchEvent(passed);
      if (taken || event.key === "Escape") event.preventDefault();
      if (!taken && event.key === "Escape" && dialog.open) dialog.close();
    }, true);
  });
  dialog.addEventListener("close", () => dialog.remove());
  dialog.append(frame, back);
  document.body.append(dialog);
  dialog.showModal();
}

/** The user guide in its framed dialog. */
export function openGuide() {
  const link = document.querySelector("a[data-doc-frame][href='guide.html']");
  openDocument("guide.html", link?.textContent ?? "このZelvoについて");
}

function wireFooter() {
  for (const link of document.querySelectorAll("a[data-doc-frame]")) {
    link.addEventListener("click", (event) => {
      event.preventDefault();
      openDocument(link.getAttribute("href"), link.textContent);
    });
  }
}

export function arrangeWorkspace() {
  wireTabs();
  wireSaveMenu();
  wireFooter();
  showTab("analysis");
  let pending = false;
  const refit = () => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      fitBoard();
    });
  };
  window.addEventListener("resize", refit);
  // Any change of the layout around the board (a comment growing, a status line, a panel opening)
  // refits it. The board's own box is not watched: fitting is stable, so its change ends the round.
  if (typeof ResizeObserver === "function") {
    const observer = new ResizeObserver(refit);
    for (const id of ["ws-grid", "side-panel"]) if (el(id)) observer.observe(el(id));
    const column = el("board-col");
    for (const part of column ? column.children : []) if (!part.contains(el("board"))) observer.observe(part);
  }
  fitBoard();
}
