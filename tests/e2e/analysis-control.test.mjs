// The analysis controller's own logic in Chromium, over a scripted KataGo behind a stand-in host
// route: the Space key, the 120 ms follower, late reports, rule selector and archive refusals.
// The same paths with the real window and engines are in tests/desktop/analysis-*.test.mjs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open, suite } from "./analysis-control-helpers.mjs";

const RECORD = "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc];W[gg];B[cg];W[gc];B[ee];W[dd])";

test("Space starts the engine and continuous analysis; quick steps start one analysis for the final position", async () => {
  const { page, errors } = await open();
  await page.evaluate((sgf) => Vennor.loadSgf(sgf, "a.sgf", 1), RECORD);
  // Space on the focused board plays there; elsewhere in the page it belongs to the analysis.
  await page.locator("#move").click();
  await page.keyboard.press("Space");
  await page.waitForFunction(() => RoveAnalysisControl.view().results.get(1)?.result.rootInfo.visits >= 2);
  assert.equal(await page.textContent("#engine-state"), "● 起動中・解析中");
  assert.equal(await page.textContent("#analyze-live"), "解析を停止");
  assert.equal(await page.textContent("#analysis-visits-state"), "解析中");

  // Three steps forward inside the follower's 120 ms: one analysis, for move 4.
  await page.evaluate(() => {
    window.__before = window.__engine.sent.filter((c) => c.startsWith("kata-analyze")).length;
    for (let i = 0; i < 3; i++) document.getElementById("next").click();
  });
  await page.waitForFunction(() => RoveAnalysisControl.view().results.get(4)?.result.rootInfo.visits >= 3);
  const seen = await page.evaluate(() => {
    const view = RoveAnalysisControl.view();
    const analyses = window.__engine.sent.filter((c) => c.startsWith("kata-analyze")).length - window.__before;
    const plays = window.__engine.sent.filter((c) => c.startsWith("set_position") || c.startsWith("play")).slice(-4);
    return { analyses, indexes: [...view.results.keys()], active: view.active.index, live: view.live,
      queryOf4: view.results.get(4).queryId === view.active.id, plays, matches: view.matches };
  });
  assert.equal(seen.analyses, 1);
  assert.deepEqual(seen.indexes, [1, 4]);  // nothing of moves 2 and 3, move 1 kept from before
  assert.equal(seen.active, 4);
  assert.equal(seen.queryOf4, true);
  assert.equal(seen.live, true);
  assert.equal(seen.matches, true);

  // Leaving is questioned while an analysis runs.
  const closing = page.evaluate(() => RoveDialogs.requestClose());
  await page.waitForSelector("dialog[open]");
  await page.click("dialog[open] button:has-text('キャンセル')");
  assert.equal(await closing, false);

  // Space again stops it; the last position keeps its result.
  await page.keyboard.press("Space");
  await page.waitForFunction(() => !RoveAnalysisControl.view().analyzing);
  assert.equal(await page.textContent("#analysis-visits-state"), "保存済み／停止中");
  assert.equal(await page.textContent("#analyze-live"), "解析を開始");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a press and release on 解析を停止 during a stream of reports stops the run; the button keeps its place", async () => {
  const { page, errors } = await open();
  // A name that fits beside "● 起動中" but not beside "● 起動中・解析中": the row must not wrap.
  await page.evaluate(() => {
    document.getElementById("engine-name").value = "KataGo 1.17.2 CPU";
  });
  await page.evaluate((sgf) => Vennor.loadSgf(sgf, "a.sgf", 3), RECORD);
  await page.click("#engine-connect");
  await page.waitForFunction(() => document.getElementById("engine-state").textContent === "● 起動中");
  const live = page.locator("#analyze-live");
  const idleBox = await live.boundingBox();
  await live.click();
  const visits = () => page.evaluate(() => RoveAnalysisControl.view().results.get(3)?.result.rootInfo.visits ?? 0);
  await page.waitForFunction(() => RoveAnalysisControl.view().results.get(3)?.result.rootInfo.visits >= 2);
  assert.equal(await live.textContent(), "解析を停止");
  assert.deepEqual(await live.boundingBox(), idleBox);

  // Reports keep coming between the press and the release; the button's nodes stay as they are.
  await page.evaluate(() => {
    window.__changes = 0;
    new MutationObserver((list) => { window.__changes += list.length; })
      .observe(document.getElementById("analyze-live"), { childList: true, subtree: true, characterData: true, attributes: true });
  });
  const { x, y, width, height } = idleBox;
  await page.mouse.move(x + width / 2, y + height / 2);
  await page.mouse.down();
  const pressed = await visits();
  await page.waitForFunction((n) => RoveAnalysisControl.view().results.get(3).result.rootInfo.visits >= n + 3, pressed);
  assert.equal(await page.evaluate(() => window.__changes), 0);
  await page.mouse.up();
  await page.waitForFunction(() => !RoveAnalysisControl.view().analyzing);
  assert.equal(await live.textContent(), "解析を開始");
  assert.deepEqual(await live.boundingBox(), idleBox);
  await page.waitForFunction(() => window.__engine.analysis === null);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a press and release on a graph dot during a stream of reports goes to its position", async () => {
  const { page, errors } = await open();
  await page.evaluate((sgf) => Vennor.loadSgf(sgf, "a.sgf", 0), RECORD);
  await page.click("#analyze-all");
  await page.waitForFunction(() => document.getElementById("analysis-status").textContent.startsWith("解析完了："));
  await page.evaluate(() => Vennor.analysisAt(5, Vennor.peekAnalysisSnapshot().sgf));
  await page.click("#analyze-live");
  const visits = () => page.evaluate(() => RoveAnalysisControl.view().results.get(5)?.result.rootInfo.visits ?? 0);
  await page.waitForFunction(() => RoveAnalysisControl.view().results.get(5)?.result.rootInfo.visits >= 2);
  const dot = page.locator('.analysis-graph .graph-dot[data-index="1"]');
  await dot.scrollIntoViewIfNeeded();
  await page.evaluate(() => {
    window.__dot = document.querySelector('.analysis-graph .graph-dot[data-index="1"]');
    window.__dotsChanged = 0;
    new MutationObserver((list) => { window.__dotsChanged += list.length; })
      .observe(window.__dot.parentNode, { childList: true });
  });
  const { x, y, width, height } = await dot.boundingBox();
  await page.mouse.move(x + width / 2, y + height / 2);
  await page.mouse.down();
  const pressed = await visits();
  await page.waitForFunction((n) => RoveAnalysisControl.view().results.get(5).result.rootInfo.visits >= n + 3, pressed);
  assert.deepEqual(await page.evaluate(() => [window.__dot.isConnected, window.__dotsChanged]), [true, 0]);
  await page.mouse.up();
  await page.waitForFunction(() => Vennor.peekAnalysisSnapshot().index === 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the rule warning, the context line and a changed rule selector dropping results", async () => {
  const { page, errors } = await open();
  await page.evaluate(() => Vennor.loadSgf("(;GM[1]FF[4]SZ[9]KM[6.5]RU[Chinese];B[cc];W[gg](;B[ee])(;B[dd];W[ff]))", "r.sgf", 1));
  // The selector follows the record's rules; the warning shows only while they differ.
  assert.equal(await page.inputValue("#analysis-rules"), "chinese");
  assert.equal(await page.isHidden("#analysis-rule-warning"), true);
  await page.selectOption("#analysis-rules", "japanese");
  assert.equal(await page.isHidden("#analysis-rule-warning"), false);
  assert.equal(await page.textContent("#analysis-context"), "解析対象：本譜 ／ 初期局面～3手");
  await page.evaluate(() => {
    const branch = document.getElementById("branch");
    document.getElementById("next").click();
    branch.value = "1";
    branch.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await page.waitForFunction(() => document.getElementById("analysis-context").textContent.includes("変化"));
  assert.equal(await page.textContent("#analysis-context"), "解析対象：変化（3手で分岐） ／ 初期局面～4手");

  await page.click("#analyze-live");
  await page.waitForFunction(() => RoveAnalysisControl.view().results.size > 0);
  assert.equal(await page.isDisabled("#analysis-rules"), true);
  await page.click("#analyze-live");
  await page.waitForFunction(() => !RoveAnalysisControl.view().analyzing);
  // Another rule: the stored results no longer match and are not shown.
  await page.selectOption("#analysis-rules", "chinese");
  const view = await page.evaluate(() => ({ matches: RoveAnalysisControl.view().matches,
    warning: !document.getElementById("analysis-mismatch").hidden, visits: document.getElementById("analysis-visits").textContent }));
  assert.deepEqual(view, { matches: false, warning: true, visits: "—" });
  assert.deepEqual(errors, []);
  await page.close();
});

test("whole-game analysis completes, and a cancelled one keeps the position it was on", async () => {
  const { page, errors } = await open();
  await page.evaluate((sgf) => Vennor.loadSgf(sgf, "a.sgf", 0), RECORD);
  await page.click("#analyze-all");
  await page.waitForFunction(() => document.getElementById("analysis-status").textContent.startsWith("解析完了："));
  const done = await page.evaluate(() => {
    const view = RoveAnalysisControl.view();
    return { status: document.getElementById("analysis-status").textContent, progress: view.progress,
      indexes: [...view.results.keys()], scope: view.context.analysisRun.scope, save: !document.getElementById("analysis-save").disabled };
  });
  assert.match(done.status, /^解析完了：7 ／ \d+\.\d秒。結果を保存できます。$/);
  assert.deepEqual(done.progress, { state: "done", done: 7, total: 7 });
  assert.deepEqual(done.indexes, [0, 1, 2, 3, 4, 5, 6]);
  assert.equal(done.scope, "all");
  assert.equal(done.save, true);

  // Unsaved results: a new whole-game run asks first; cancelling the question keeps them.
  await page.click("#analyze-all");
  await page.waitForSelector("dialog[open]");
  await page.click("dialog[open] button:has-text('キャンセル')");
  await page.waitForSelector("dialog[open]", { state: "detached" }).catch(() => {});
  assert.equal(await page.evaluate(() => RoveAnalysisControl.view().analyzing), false);

  await page.selectOption("#analysis-seconds", "custom");
  await page.fill("#analysis-custom", "30");
  await page.click("#analyze-all");
  await page.waitForSelector("dialog[open]");
  await page.click("dialog[open] button:has-text('置き換える')");
  await page.waitForFunction(() => RoveAnalysisControl.view().results.size >= 1);
  assert.equal(await page.textContent("#analyze-all"), "全局解析中…");
  await page.click("#analyze-live");  // "解析を停止"
  await page.waitForFunction(() => RoveAnalysisControl.view().progress?.state === "stopped");
  const stopped = await page.evaluate(() => {
    const view = RoveAnalysisControl.view();
    return { analyzing: view.analyzing, indexes: [...view.results.keys()], done: view.progress.done };
  });
  assert.equal(stopped.analyzing, false);
  assert.deepEqual(stopped.indexes, [0]);
  assert.equal(stopped.done, 0);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a whole-game run goes past a position whose every report is out of range", async () => {
  const { page, errors } = await open();
  await page.evaluate((sgf) => Vennor.loadSgf(sgf, "a.sgf", 0), RECORD);
  await page.evaluate(() => { window.__engine.badAt = 3; });
  await page.click("#analyze-all");
  await page.waitForFunction(() => document.getElementById("analysis-status").textContent.startsWith("解析完了："));
  const done = await page.evaluate(() => {
    const view = RoveAnalysisControl.view();
    return { progress: view.progress, indexes: [...view.results.keys()], log: document.getElementById("engine-log").textContent };
  });
  // The failed position holds no result, so the count of analysed positions leaves it out.
  assert.deepEqual(done.progress, { state: "done", done: 6, total: 7 });
  assert.deepEqual(done.indexes, [0, 1, 2, 4, 5, 6]);
  assert.ok(done.log.includes("局面 3：エンジンの解析結果が不正です：解析結果の数値が不正です。"), done.log);
  assert.equal(done.log.split("不正な値の解析報告を読み飛ばしました").length, 2, done.log);
  assert.deepEqual(errors, []);
  await page.close();
});

test("an archive over 32 MiB or of another kind is refused without touching the record", async () => {
  const { page, errors } = await open();
  await page.evaluate((sgf) => Vennor.loadSgf(sgf, "a.sgf", 2), RECORD);
  const before = await page.evaluate(() => Vennor.peekAnalysisSnapshot().sgf);
  const status = async (content, size) => page.evaluate(async ([text, big]) => {
    const input = document.getElementById("analysis-file");
    const file = big ? new File([new Uint8Array(32 * 1024 * 1024 + 1)], "big.json") : new File([text], "a.json");
    const transfer = new DataTransfer();
    transfer.items.add(file);
    input.files = transfer.files;
    document.getElementById("analysis-status").textContent = "";
    input.dispatchEvent(new Event("change"));
    const line = document.getElementById("analysis-status");
    while (!line.textContent) await new Promise((r) => setTimeout(r, 20));
    return line.textContent;
  }, [content, size]);
  assert.equal(await status("", true), "読み込めません：解析ファイルは32MB以内です。");
  assert.equal(await status("{\"format\":\"other\"}", false), "読み込めません：このツールの解析保存ファイルではありません。");
  assert.equal(await status("{", false), "読み込めません：解析ファイルをJSONとして読めません。");
  assert.equal(await page.evaluate(() => Vennor.peekAnalysisSnapshot().sgf), before);
  assert.deepEqual(errors, []);
  await page.close();
});

test("in an ordinary browser the engine cannot be started and says so", async () => {
  const page = await suite.browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  const seen = await page.evaluate(async () => {
    const $ = (id) => document.getElementById(id);
    let rejected = null;
    try {
      await RoveAnalysisControl.rawCall("poll", {});
    } catch (e) {
      rejected = e.message;
    }
    return { connect: $("engine-connect").disabled, live: $("analyze-live").disabled, all: $("analyze-all").disabled,
      note: $("engine-route-note").textContent, state: $("engine-state").textContent, rejected,
      display: $("pane-analysis").lastElementChild.id };
  });
  assert.deepEqual(seen, { connect: true, live: true, all: true, state: "未接続", rejected: "エンジンを操作できません。",
    note: "このページではエンジンを起動できません。Zelvoのウィンドウ、またはPCの共有ページから開いてください。",
    display: "analysis-display" });
  assert.deepEqual(errors, []);
  await page.close();
});

test("on a phone the requests go through the remote adapter and a position is analysed for 60 s", async () => {
  const { page, errors } = await open(true);
  await page.evaluate((sgf) => Vennor.loadSgf(sgf, "a.sgf", 3), RECORD);
  await page.click("#analyze-live");
  await page.waitForFunction(() => RoveAnalysisControl.view().results.has(3));
  const seen = await page.evaluate(() => {
    const view = RoveAnalysisControl.view();
    return { name: document.getElementById("engine-active-name").textContent, infinite: view.active.infinite,
      seconds: view.active.seconds, starts: window.__engine.starts, note: document.getElementById("engine-route-note") };
  });
  // No note about the engine's folder: a phone has no engine settings of its own.
  assert.deepEqual(seen, { name: "fake", infinite: false, seconds: 60, starts: 1, note: null });
  assert.deepEqual(errors, []);
  await page.close();
});
