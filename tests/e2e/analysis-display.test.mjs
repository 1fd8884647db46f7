// The analysis display in Chromium, on a stand-in controller's view: candidate marks over the board,
// the table, variation previews, playing candidates, the graph, the ranking and the progress.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserSuite, openPage, launchChromium } from "../support/chromium.mjs";
import { loadRecord, record } from "./editor-helpers.mjs";
import { fakeControl, showView, marks, previewShown } from "./analysis-display-helpers.mjs";

const suite = browserSuite();

// Shown at index 5: White to move; the actual next move is W K10.
const RECORD = "(;GM[1]FF[4]SZ[19]KM[6.5];B[pd];W[dd];B[pq];W[dp];B[qj];W[jj];B[cc])";
const CANDIDATES = [
  ["Q10", 0.3, -2.5, 1500, ["Q10", "R11", "C3"]], ["C16", 0.32, -2.2, 900], ["pass", 0.1, -9, 3],
  ["C3", 0.33, -2.0, 400, ["C3", "D4", "E5"]], ["O17", 0.35, -1.5, 300], ["F17", 0.36, -1.2, 200],
  ["R6", 0.37, -1.0, 100], ["K4", 0.38, -0.9, 90], ["C10", 0.39, -0.8, 80], ["H17", 0.4, -0.7, 70],
  ["M3", 0.41, -0.6, 60], ["K10", 0.42, -0.5, 50], ["O4", 0.43, -0.4, 40],
];
const shown = (extra = {}) => ({
  results: [{ index: 5, turn: "W", winrate: 0.3, scoreLead: -2.5, visits: 12345, moves: CANDIDATES, ...extra }],
});

async function open(settings) {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  if (settings) {
    await page.evaluate((s) => localStorage.setItem("rove-candidate-display-v2", s), JSON.stringify(settings));
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  }
  await loadRecord(page, RECORD, { index: 5 });
  await fakeControl(page);
  return { page, errors };
}

/** Whether every mark's centre lies on its point's display pixel (half a pixel at most). */
async function onTheirPoints(page, drawn) {
  const want = await page.evaluate((moves) => {
    const box = document.getElementById("board").getBoundingClientRect();
    const snap = Vennor.peekAnalysisSnapshot();
    const k = box.width / snap.geometry.extent;
    return moves.map((move) => {
      const d = Vennor.displayPoint(RoveAnalysis.point(move, snap.size));
      return [box.x + (snap.geometry.start + (d % snap.size) * snap.geometry.gap) * k,
        box.y + (snap.geometry.start + Math.floor(d / snap.size) * snap.geometry.gap) * k];
    });
  }, drawn.map((m) => m.move));
  return drawn.filter((m, i) => Math.hypot(want[i][0] - m.px, want[i][1] - m.py) >= 0.5).map((m) => m.move);
}

test("marks sit on their points through rotation and mirror; passes stay in the table; the actual move is framed", async () => {
  const { page, errors } = await open();
  await showView(page, shown());
  let drawn = await marks(page);
  assert.deepEqual(drawn.map((m) => m.rank), [1, 2, 4, 5, 6]);
  assert.deepEqual(drawn[0].texts, ["70.0", "+2.5"]);
  assert.equal(drawn[0].label, "候補1 Q10 白勝率70.0%");
  assert.equal(await page.locator(".ad-summary").textContent(), "白勝率70.0%目数差白 +2.5目");
  assert.equal(await page.locator(".ad-candidates .ad-title").textContent(), "白視点：勝率％／目数差（＋は白有利）");
  assert.equal(await page.locator(".ad-actual").textContent(), "実戦の次の手：白 K10 ／ 推奨順位 12位");
  assert.equal(await page.locator("#analysis-visits").textContent(), "12,345");
  // The table lists every candidate, the pass as "パス"; the actual move's row says so.
  const rows = page.locator(".ad-candidate-table tbody tr");
  assert.equal(await rows.count(), 13);
  assert.equal(await rows.nth(2).locator("button").textContent(), "パス");
  assert.equal(await rows.nth(11).locator("td").last().textContent(), "実戦");
  assert.equal(await page.locator(".ad-pv").textContent(), "候補1：Q10 → R11 → C3");
  // The actual move is framed although rank 12 has no mark with five shown.
  const frame = await page.evaluate(() => {
    const r = document.querySelector(".actual-frame rect");
    return r && { x: r.x.baseVal.value + r.width.baseVal.value / 2, y: r.y.baseVal.value + r.height.baseVal.value / 2 };
  });
  const snap = await page.evaluate(() => Vennor.peekAnalysisSnapshot().geometry);
  assert.ok(Math.abs(frame.x - (snap.start + 9 * snap.gap)) < 0.01 && Math.abs(frame.y - (snap.start + 9 * snap.gap)) < 0.01);

  // All candidates: the actual move's badge reads 実・12; three values per mark with detail 3.
  await page.selectOption("#analysis-candidate-count", "-1");
  await page.selectOption("#analysis-candidate-detail", "3");
  drawn = await marks(page);
  assert.equal(drawn.length, 12);
  assert.equal(drawn.find((m) => m.move === "K10").badge, "実・12");
  assert.deepEqual(drawn[0].texts, ["70.0", "1.5k", "+2.5"]);
  assert.match(await page.locator(".ad-board-note").textContent(), /^盤上 12手 ／ 取得済み 13候補.*無限大は取得済みの全候補です。/);
  // Sizes in grid spacings: disc 0.49, pointer target 0.52, badge 0.28 / 0.38 from rank 10 / 0.85 for
  // the actual move; the best mark's stroke, and fading strokes below it.
  const shapes = await page.evaluate(() => {
    const gap = Vennor.peekAnalysisSnapshot().geometry.gap;
    const of = (rank) => {
      const g = document.querySelector(`.analysis-mark[data-rank="${rank}"]`);
      const disc = g.querySelector(".mark-disc");
      const round = (v) => Math.round(v * 1000) / 1000;
      return [round(disc.r.baseVal.value / gap), round(g.querySelector(".mark-hit").r.baseVal.value / gap),
        round(g.querySelector(".mark-badge").width.baseVal.value / gap), disc.getAttribute("stroke"),
        Number(disc.getAttribute("stroke-opacity")), disc.getAttribute("fill")];
    };
    return [of(1), of(2), of(10), of(12)];
  });
  assert.deepEqual(shapes, [
    [0.49, 0.52, 0.28, "#045771", 1, "#087ea4"], [0.49, 0.52, 0.28, "#748839", 0.625, "#bce4a2"],
    [0.49, 0.52, 0.38, "#748839", 0.156, "#f4e684"], [0.49, 0.52, 0.85, "#748839", 0.132, "#f4e684"],
  ]);

  for (const turn of [
    () => Vennor.rotateBoard(1), () => Vennor.mirrorBoard(), () => Vennor.rotateBoard(-1), () => Vennor.setCoordinates(false),
  ]) {
    await page.evaluate(turn);
    drawn = await marks(page);
    assert.equal(drawn.length, 12);
    assert.deepEqual(await onTheirPoints(page, drawn), [], `after ${turn}`);
  }

  // Black's view, stored at once as the v2 settings.
  await page.selectOption("#analysis-perspective", "black");
  assert.equal(await page.locator(".ad-summary").textContent(), "黒勝率30.0%目数差黒 −2.5目");
  assert.deepEqual(JSON.parse(await page.evaluate(() => localStorage.getItem("rove-candidate-display-v2"))),
    { count: -1, detail: 3, perspective: "black" });
  // A result context that does not match shows nothing for the position.
  await showView(page, { ...shown(), matches: false });
  assert.deepEqual(await marks(page), []);
  assert.equal(await page.locator(".ad-summary").isHidden(), true);
  assert.equal(await page.locator("#analysis-visits").textContent(), "—");
  // The controller's visits fields carry the line; the display's own stays hidden.
  await showView(page, shown());
  assert.equal(await page.locator("#analysis-visits").textContent(), "12,345");
  assert.equal(await page.locator("#analysis-visits-state").textContent(), "保存済み／停止中");
  assert.equal(await page.locator(".ad-visits").isHidden(), true);
  assert.deepEqual(errors, []);
  await page.close();
});

test("hovering previews the variation; leaving the board restores it; an illegal move ends it with the note", async () => {
  const { page, errors } = await open({ count: 10, detail: 2, perspective: "turn" });
  await showView(page, shown());
  const before = await record(page);
  let drawn = await marks(page);
  const note = page.locator(".ad-board-note");
  await page.mouse.move(drawn[0].px, drawn[0].py);
  await page.waitForFunction(() => document.querySelector(".analysis-overlay")?.classList.contains("previewing"));
  assert.equal(await previewShown(page), true);
  assert.equal(await note.textContent(), "読み筋 3手（マウスを外すと戻ります）。クリックすると候補手の１手だけを着手します。");
  // A new report while previewing keeps the marks (and the pointer targets) as they are.
  const first = await page.locator(".analysis-mark").first().elementHandle();
  await showView(page, shown({ visits: 99999, queryId: "q-new" }));
  assert.equal(await first.evaluate((n) => n.isConnected), true);
  assert.equal(await previewShown(page), true);

  // Off the board: the position comes back and the marks show again.
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => !document.querySelector(".analysis-overlay").classList.contains("previewing"));
  assert.equal(await previewShown(page), false);
  assert.match(await note.textContent(), /^盤上 10手/);

  // C3 then D4 onto White's stone: one move shown, and the note says the variation stops there.
  drawn = await marks(page);
  const c3 = drawn.find((m) => m.move === "C3");
  await page.mouse.move(c3.px, c3.py);
  await page.waitForFunction(() => /^読み筋/.test(document.querySelector(".ad-board-note").textContent));
  assert.equal(await note.textContent(),
    "読み筋 1手（マウスを外すと戻ります）。クリックすると候補手の１手だけを着手します。 再現できる手まで表示しています。");
  assert.equal(await page.locator(".ad-pv").textContent(), "候補4：C3 → D4 → E5");
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => !document.querySelector(".analysis-overlay").classList.contains("previewing"));

  // The table's buttons preview the same way, and select their row.
  const row = page.locator(".ad-candidate-table tbody tr").nth(1);
  await row.locator("button").hover();
  await page.waitForFunction(() => document.querySelector(".analysis-overlay").classList.contains("previewing"));
  assert.equal(await previewShown(page), true);
  assert.match(await row.getAttribute("class"), /selected/);
  assert.equal(await page.locator(".ad-pv").textContent(), "候補2：読み筋なし");
  assert.match(await note.textContent(), /^読み筋 1手/);
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => !document.querySelector(".analysis-overlay").classList.contains("previewing"));
  assert.equal(await previewShown(page), false);

  // Focus previews too; a board-view change drops the preview.
  await page.focus('.analysis-mark[data-move="C3"]');
  await page.waitForFunction(() => document.querySelector(".analysis-overlay").classList.contains("previewing"));
  await page.evaluate(() => Vennor.rotateBoard(1));
  assert.equal(await previewShown(page), false);
  assert.match(await note.textContent(), /^盤上 10手/);
  await page.evaluate(() => Vennor.rotateBoard(-1));

  drawn = await marks(page);
  const again = drawn.find((m) => m.move === "C3");
  await page.mouse.move(again.px, again.py);
  await page.waitForFunction(() => document.querySelector(".analysis-overlay").classList.contains("previewing"));
  // The result disappears: the preview goes with it.
  await showView(page, { results: [] });
  assert.equal(await previewShown(page), false);
  assert.deepEqual(await marks(page), []);
  assert.equal(await record(page), before);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a locked record only previews a clicked candidate; unlocked, a click plays exactly its first move; F2 plays the best", async () => {
  const { page, errors } = await open();
  const before = await record(page);
  // F2 without a result says what to do first.
  await page.keyboard.press("F2");
  assert.deepEqual(await page.evaluate(() => window.__statuses), ["現在の局面を解析してからF2を押してください。"]);

  await showView(page, shown());
  let drawn = await marks(page);
  const c3 = drawn.find((m) => m.move === "C3");
  await page.mouse.click(c3.px, c3.py);
  assert.equal(await previewShown(page), true);
  assert.equal(await record(page), before);
  await page.mouse.move(5, 5);
  await page.waitForFunction(() => !document.querySelector(".analysis-overlay").classList.contains("previewing"));

  // Unlocked: a click on a mark plays that one move (not its variation) as a new line after move 5.
  await page.click("#board-lock");
  await page.waitForFunction(() => document.documentElement.classList.contains("editing-mode"));
  await showView(page, shown());
  drawn = await marks(page);
  const target = drawn.find((m) => m.move === "C3");
  await page.mouse.click(target.px, target.py);
  await page.waitForFunction(() => document.getElementById("move").textContent.startsWith("手数6"));
  assert.equal(await record(page), before.replace(";W[jj];B[cc])", "(;W[jj];B[cc])(;W[cq]))"));

  // Back to move 5, locked again: F2 unlocks the record and plays the first candidate.
  await loadRecord(page, RECORD, { index: 5 });
  await showView(page, shown());
  await page.keyboard.press("F2");
  await page.waitForFunction(() => document.getElementById("move").textContent.startsWith("手数6"));
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("editing-mode")), true);
  assert.equal(await record(page), before.replace(";W[jj];B[cc])", "(;W[jj];B[cc])(;W[pj]))"));

  // Enter on a focused mark plays it too, and the key goes no further.
  await loadRecord(page, RECORD, { index: 5, editing: true });
  await showView(page, shown());
  const keys = await page.evaluate(() => {
    window.__keys = 0;
    window.addEventListener("keydown", () => window.__keys++);
    document.querySelector('.analysis-mark[data-move="C16"]').focus();
    return document.activeElement.dataset.move;
  });
  assert.equal(keys, "C16");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("move").textContent.startsWith("手数6"));
  assert.equal(await page.evaluate(() => window.__keys), 0);
  assert.match(await record(page), /\(;W\[cd\]\)\)\s*$/);
  assert.deepEqual(errors, []);
  await page.close();
});

test("graph, ranking and progress of a whole-game run; dots go to their position; a match empties the overlay", async () => {
  const { page, errors } = await open();
  const long = "(;GM[1]FF[4]SZ[9]KM[6.5]" + Array.from({ length: 30 }, (_, i) => {
    const p = i * 2 + (Math.floor(i / 9) % 2);
    return `;${i % 2 ? "W" : "B"}[${"abcdefghi"[p % 9]}${"abcdefghi"[Math.floor(p / 9) % 9]}]`;
  }).join("") + ")";
  await loadRecord(page, long, { index: 3 });
  const results = [];
  for (const i of [...Array(11).keys()].concat([...Array(11).keys()].map((k) => k + 20))) {
    results.push({ index: i, turn: i % 2 ? "W" : "B", winrate: 0.5 + (i % 3) * 0.1 - (i === 7 ? 0.5 : 0), scoreLead: i % 5 - 2,
      moves: [["E5", 0.5, 0, 10]] });
  }
  const plan = Array.from({ length: 31 }, (_, i) => ({ index: i, move: i }));
  const started = Date.now() - 4000;
  await showView(page, {
    results, analyzing: true, run: { scope: "all", seconds: 0.5, infinite: false, started },
    active: { index: 21, id: "q", plan, cursor: 21, seconds: 0.5, infinite: false, started, scope: "all", diagram: false },
    progress: { state: "running", done: 21, total: 31 },
  });
  // Two separate lines (moves 0–10 and 20–30), a dot per result, the shown position's dot in red.
  const graph = await page.evaluate(() => ({
    path: document.querySelector(".analysis-graph .graph-line").getAttribute("d"),
    dots: document.querySelectorAll(".analysis-graph .graph-dot").length,
    current: document.querySelector(".analysis-graph .graph-dot.current")?.getAttribute("aria-label"),
  }));
  assert.equal(graph.path.match(/M/g).length, 2);
  assert.equal(graph.dots, 22);
  assert.equal(graph.current, "3手 黒勝率50.0%");
  assert.match(await page.locator(".ad-run").textContent(), /^全局解析 ／ 日本ルール ／ １局面 0\.5秒 ／ 開始 .+ ／ 22局面（更新中）$/);
  assert.equal(await page.locator(".ad-progress-label").textContent(), "解析済み 21／31局面");
  assert.match(await page.locator(".ad-progress-line").textContent(), /^経過 \d+\.\d秒 ／ 残り約 \d+秒$/);
  // The summary is hidden during a whole-game run.
  assert.equal(await page.locator(".ad-summary").isHidden(), true);

  // Ranking: Black's move 7 lost the most; its button goes to the position after it.
  assert.match(await page.locator(".ad-ranking .ad-note").textContent(), /^全局解析中の暫定順位。黒と白それぞれ、着手前後の勝率/);
  const first = page.locator('.ad-ranking-side[data-color="B"] tbody tr').first();
  assert.equal(await first.locator("button").textContent(), "7手 D8");
  await first.locator("button").click();
  await page.waitForFunction(() => document.getElementById("move").textContent.startsWith("手数7"));
  await page.selectOption("#analysis-ranking-metric", "score");
  assert.match(await page.locator(".ad-ranking .ad-note").textContent(), /着手前後の目数評価が低下した順/);

  // A dot goes to its position (Enter on a focused dot too).
  await page.locator('.graph-dot[aria-label^="25手"]').click();
  await page.waitForFunction(() => document.getElementById("move").textContent.startsWith("手数25"));
  await page.locator('.graph-dot[aria-label^="10手"]').focus();
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("move").textContent.startsWith("手数10"));
  // Another record than the results': the dot only says so.
  await showView(page, { results, matches: false, run: { scope: "all", seconds: 0.5, infinite: false, started } });
  assert.equal(await page.locator('.ad-ranking-side[data-color="B"] tbody button').first().isDisabled(), true);
  await page.locator('.graph-dot[aria-label^="20手"]').click();
  assert.equal(await page.evaluate(() => window.__statuses.at(-1)), "表示中の棋譜が異なります。保存した解析を読み直してください。");
  assert.match(await page.locator("#move").textContent(), /^手数10/);

  // A stopped run keeps its label; a continuous run shows no ranking.
  await showView(page, { results, run: { scope: "all", seconds: 0.5, infinite: false, started }, progress: { state: "stopped", done: 21, total: 31 } });
  assert.equal(await page.locator(".ad-progress-label").textContent(), "解析中止 21／31局面");
  assert.equal(await page.locator(".ad-progress-line").isHidden(), true);
  await showView(page, { results, run: { scope: "live", infinite: true, started } });
  assert.equal(await page.locator(".ad-ranking").isHidden(), true);
  assert.equal((await marks(page)).length, 1);

  // A board tool in use (or the scoring mode) takes the clicks on the marks' points.
  const hits = () => page.evaluate(() => getComputedStyle(document.querySelector(".mark-hit")).pointerEvents);
  assert.equal(await hits(), "all");
  await page.evaluate(() => {
    document.documentElement.classList.add("editing-mode");
    document.getElementById("tool-area").classList.add("tool-active");
  });
  assert.equal(await hits(), "none");
  await page.evaluate(() => document.getElementById("tool-area").classList.remove("tool-active"));
  await page.evaluate(() => document.documentElement.classList.add("scoring-mode"));
  assert.equal(await hits(), "none");
  await page.evaluate(() => document.documentElement.classList.remove("scoring-mode"));

  // A match holding the page leaves the overlay empty.
  await page.evaluate(() => document.documentElement.classList.add("match-running"));
  await page.waitForFunction(() => !document.querySelector(".analysis-mark"));
  await page.evaluate(() => document.documentElement.classList.remove("match-running"));
  await page.waitForFunction(() => document.querySelectorAll(".analysis-mark").length === 1);
  // Without results the graph says where they will appear.
  await showView(page, { results: [], context: null });
  assert.equal(await page.locator(".analysis-graph").textContent(), "解析結果はここに表示されます");
  assert.deepEqual(errors, []);
  await page.close();
});

test("on a phone a tap previews a locked record's candidate; a second tap or a tap on the board puts it back", async () => {
  const phone = await launchChromium({ viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  try {
    const { page, errors } = await openPage(phone.context, suite.server.url);
    await loadRecord(page, RECORD, { index: 5 });
    await fakeControl(page);
    await showView(page, shown());
    const before = await record(page);
    const [best] = await marks(page);
    await page.touchscreen.tap(best.px, best.py);
    await page.waitForFunction(() => document.querySelector(".analysis-overlay").classList.contains("previewing"));
    assert.equal(await previewShown(page), true);
    await page.touchscreen.tap(best.px, best.py);
    await page.waitForFunction(() => !document.querySelector(".analysis-overlay").classList.contains("previewing"));
    assert.equal(await previewShown(page), false);

    await page.touchscreen.tap(best.px, best.py);
    await page.waitForFunction(() => document.querySelector(".analysis-overlay").classList.contains("previewing"));
    const box = await page.locator("#board").boundingBox();
    await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
    await page.waitForFunction(() => !document.querySelector(".analysis-overlay").classList.contains("previewing"));
    assert.equal(await previewShown(page), false);
    assert.equal(await record(page), before);
    assert.deepEqual(errors, []);
  } finally {
    await phone.close();
  }
});
