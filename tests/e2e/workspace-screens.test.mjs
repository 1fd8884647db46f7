// The workspace on the screens people use (a 1366x768 monitor's window, 1920x1080, a 390x844 phone)
// and resized between them, checked as measured boxes: nothing outside the window or overlapping,
// no text cut, dialog buttons in view, the graph and the candidate values readable.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { browserSuite, openPage } from "../support/chromium.mjs";
import { ARTIFACTS } from "../support/xvfb.mjs";
import { loadRecord } from "./editor-helpers.mjs";
import { fakeControl, showView } from "./analysis-display-helpers.mjs";

const suite = browserSuite();

// The window's inner size on a 1366x768 monitor, a full-HD screen, and a phone.
const SCREENS = [[1326, 688], [1920, 1080], [390, 844]];

const RECORD = "(;GM[1]FF[4]SZ[19]KM[6.5]PB[黒の対局者の長い名前]PW[白の対局者の長い名前]"
  + Array.from({ length: 40 }, (_, i) => `;${i % 2 ? "W" : "B"}[${"cdefghijklmnopq"[i % 15]}${"cdefghijklmnopq"[Math.floor(i / 15) * 3]}]`).join("") + ")";

/** Waits for two frames and for the board's size to stay put between two reads. */
async function settle(page) {
  let last = -1;
  for (let i = 0; i < 100; i++) {
    await page.waitForFunction(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve(true)))));
    const now = await page.evaluate(() => document.getElementById("board").getBoundingClientRect().width);
    if (now === last) return;
    last = now;
  }
}

/** Every problem of the page's layout as text; an empty list when all is in place. */
function problems(page) {
  return page.evaluate(() => {
    const found = [];
    const W = innerWidth, H = innerHeight;
    const root = document.documentElement;
    const desktop = W > 900;
    const name = (n) => n.id ? `#${n.id}` : `${n.tagName.toLowerCase()}.${[...n.classList].join(".")} "${n.textContent.trim().slice(0, 20)}"`;
    if (root.scrollWidth > W) found.push(`page scrolls sideways: ${root.scrollWidth} > ${W}`);
    if (desktop && root.scrollHeight > H) found.push(`page scrolls: ${root.scrollHeight} > ${H}`);
    const box = (id) => document.getElementById(id).getBoundingClientRect();
    const board = box("board");
    if (Math.abs(board.width - board.height) > 1) found.push(`board not square: ${board.width}x${board.height}`);
    const side = document.querySelector(".board-side").getBoundingClientRect();
    const panel = box("side-panel");
    if (desktop) {
      if (board.right > side.left) found.push("board overlaps the tool column");
      if (side.right > panel.left) found.push("tool column overlaps the side panel");
    } else if (panel.top - box("board-col").bottom > 24) {
      found.push(`side panel not right under the board: ${panel.top - box("board-col").bottom}px`);
    }
    // Controls and texts outside a scrolling box lie inside the window, and their texts fit.
    const scrolled = (n) => {
      for (let p = n.parentElement; p && p !== document.body; p = p.parentElement) {
        const o = getComputedStyle(p);
        if (/(auto|scroll)/.test(o.overflowY + o.overflowX)
          && (p.scrollHeight > p.clientHeight + 1 || p.scrollWidth > p.clientWidth + 1)) return true;
      }
      return false;
    };
    const shown = (n) => n.getClientRects().length > 0 && getComputedStyle(n).visibility !== "hidden";
    const selector = "#workspace button, #workspace select, #workspace input, #workspace label, .player-name, .record-title, .captures, .move-display";
    for (const n of document.querySelectorAll(selector)) {
      if (!shown(n) || n.closest("[hidden]")) continue;
      const r = n.getBoundingClientRect();
      if (!scrolled(n) && (r.left < -0.5 || r.right > W + 0.5 || (desktop && r.bottom > H + 0.5))) found.push(`${name(n)} outside the window`);
      if (n.tagName !== "SELECT" && n.tagName !== "INPUT") {
        if (n.scrollWidth > n.clientWidth + 1) found.push(`${name(n)} cut: ${n.scrollWidth} > ${n.clientWidth}`);
        if (n.scrollHeight > n.clientHeight + 1 && getComputedStyle(n).overflowY !== "visible") found.push(`${name(n)} cut in height`);
      }
    }
    // A select is as wide as its longest option, so the chosen text is never cut.
    for (const s of document.querySelectorAll("#workspace select")) {
      if (!shown(s) || s.closest("[hidden]") || s.hidden) continue;
      const probe = s.cloneNode(true);
      probe.removeAttribute("id");
      Object.assign(probe.style, { position: "absolute", visibility: "hidden", width: "auto", minWidth: "0", maxWidth: "none", flex: "none" });
      s.after(probe);
      const need = probe.getBoundingClientRect().width;
      probe.remove();
      if (s.getBoundingClientRect().width + 1 < need) found.push(`#${s.id || s.getAttribute("aria-label")} select narrower than its text: ${s.getBoundingClientRect().width} < ${need}`);
    }
    // The graph: at least 480 px or its pane's width; labels of 11 px or more.
    const graph = document.querySelector(".analysis-graph");
    if (graph && shown(graph)) {
      const g = graph.getBoundingClientRect();
      const room = graph.parentElement.clientWidth;
      if (g.width + 1 < Math.min(480, room)) found.push(`graph ${g.width} px in a pane of ${room}`);
      for (const t of graph.querySelectorAll(".graph-label")) {
        const px = Number(t.getAttribute("font-size")) * g.width / 480;
        if (px < 10.99) { found.push(`graph label ${t.textContent} of ${px.toFixed(1)} px`); break; }
      }
    }
    const overlay = document.querySelector(".analysis-overlay");
    if (overlay) {
      const k = overlay.getBoundingClientRect().width / overlay.viewBox.baseVal.width;
      for (const t of overlay.querySelectorAll(".mark-text:not(.badge-text)")) {
        const px = Number(t.getAttribute("font-size")) * k;
        if (px < 9.99) { found.push(`candidate text of ${px.toFixed(1)} px`); break; }
      }
    }
    return found;
  });
}

/** The answer buttons of the open dialog `selector` (its button row, or its own buttons) lie inside the window. */
function dialogButtonsOutside(page, selector) {
  return page.evaluate((selector) => {
    const dialog = document.querySelector(selector);
    if (!dialog?.open) return [`${selector} not open`];
    return [...dialog.querySelectorAll(".dialog-buttons button, :scope > button")]
      .filter((b) => b.getClientRects().length > 0 && !b.closest("[hidden]"))
      .filter((b) => {
        const r = b.getBoundingClientRect();
        return r.top < 0 || r.left < 0 || r.bottom > innerHeight + 0.5 || r.right > innerWidth + 0.5;
      }).map((b) => b.textContent.trim());
  }, selector);
}

async function withResults(page) {
  await fakeControl(page);
  const results = Array.from({ length: 41 }, (_, i) => ({
    index: i, turn: i % 2 ? "W" : "B", winrate: 0.5 + Math.sin(i / 5) * 0.3, scoreLead: Math.cos(i / 7) * 8,
    moves: [["R3", 0.523, 1.5, 1234], ["C16", 0.488, -0.7, 321], ["Q17", 0.41, -2.2, 99]],
  }));
  await showView(page, { results });
}

test("every screen and every tab: the board beside the panel, nothing outside the window or cut", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await loadRecord(page, RECORD, { index: 40 });
  await withResults(page);
  for (const [width, height] of SCREENS) {
    await page.setViewportSize({ width, height });
    for (const tab of ["analysis", "match", "moves", "record", "save", "engine"]) {
      // Shown directly: a click on the save tab would also start a save.
      await page.evaluate((tab) => import("/editor/workspace.js").then((m) => m.showTab(tab)), tab);
      await settle(page);
      assert.deepEqual(await problems(page), [], `${width}x${height}, tab ${tab}`);
    }
    await page.evaluate(() => import("/editor/workspace.js").then((m) => m.showTab("analysis")));
    await settle(page);
    await page.screenshot({ path: path.join(ARTIFACTS, `screens-${width}x${height}.png`) });
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("resizing between the screens refits: the board grows with the window, the side panel gives way first", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await loadRecord(page, RECORD, { index: 40 });
  const sizes = [];
  for (const [width, height] of [[1920, 1080], [1326, 688], [1100, 688], [390, 844], [1920, 1080]]) {
    await page.setViewportSize({ width, height });
    await settle(page);
    assert.deepEqual(await problems(page), [], `${width}x${height}`);
    sizes.push(await page.evaluate(() => [document.getElementById("board"), document.getElementById("side-panel")]
      .map((n) => Math.round(n.getBoundingClientRect().width))));
  }
  const [[full], [laptop, laptopPanel], [narrow, narrowPanel]] = sizes;
  assert.ok(full > laptop, `a larger window holds a larger board: ${JSON.stringify(sizes)}`);
  assert.ok(narrowPanel < laptopPanel && laptop - narrow < laptopPanel - narrowPanel,
    `a narrower window takes its width from the side panel first: ${JSON.stringify(sizes)}`);
  assert.deepEqual(sizes[4], sizes[0], "back at the first size, the same layout");
  assert.deepEqual(errors, []);
  await page.close();
});

test("dialogs keep their buttons in view; a click on the graph picks the nearest move", async () => {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await loadRecord(page, RECORD, { index: 40 });
  for (const [width, height] of SCREENS) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => { RoveDialogs.confirm("確認の文です。".repeat(40)); });
    assert.deepEqual(await dialogButtonsOutside(page, "#app-confirm-dialog"), [], `${width}x${height} confirm`);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.getElementById("app-confirm-dialog"));
    await page.keyboard.press("F1");
    await page.locator("dialog.doc-dialog[open]").waitFor();
    assert.deepEqual(await dialogButtonsOutside(page, "dialog.doc-dialog"), [], `${width}x${height} guide`);
    await page.click("dialog.doc-dialog > button");
    await page.waitForFunction(() => !document.querySelector("dialog.doc-dialog"));
    await page.click("#workspace-image-open");
    await page.locator("#image-dialog[open]").waitFor();
    assert.deepEqual(await dialogButtonsOutside(page, "#image-dialog"), [], `${width}x${height} image import`);
    await page.keyboard.press("Escape");
    await page.waitForFunction(() => !document.getElementById("image-dialog").open);
  }

  await page.setViewportSize({ width: 1326, height: 688 });
  await withResults(page);
  await settle(page);
  // Between the dots of moves 12 and 13, nearer 12 and well away from either dot's height.
  const spot = await page.evaluate(() => {
    const svg = document.querySelector(".analysis-graph");
    svg.scrollIntoView();
    const dot = (n) => svg.querySelector(`.graph-dot[data-index="${n}"]`).getBoundingClientRect();
    const [a, b] = [dot(12), dot(13)];
    return { x: a.x + a.width / 2 + (b.x - a.x) * 0.3, y: svg.getBoundingClientRect().bottom - 30 };
  });
  await page.mouse.click(spot.x, spot.y);
  await page.waitForFunction(() => document.getElementById("move").textContent.startsWith("手数12／"));
  assert.deepEqual(errors, []);
  await page.close();
});
