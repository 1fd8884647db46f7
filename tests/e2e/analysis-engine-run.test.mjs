// The whole-game run on KataGo's analysis engine through the controller, in Chromium over a
// stand-in analysis engine behind the host route: results finishing in any order, stop, and the
// engine's refusals, warnings, stray answers and death. The same run against the test engine in the
// real window is in tests/desktop/analysis-control.test.mjs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open } from "./analysis-control-helpers.mjs";

const RECORD = "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc];W[gg];B[cg];W[gc];B[ee];W[dd])";

async function startRun(page) {
  await page.evaluate((sgf) => Vennor.loadSgf(sgf, "a.sgf", 0), RECORD);
  await page.selectOption("#analysis-seconds", "v100");
  await page.click("#analyze-all");
  await page.waitForFunction(() => window.__batch.query !== null);
  return page.evaluate(() => window.__batch.query);
}

const state = (page) => page.evaluate(() => {
  const view = RoveAnalysisControl.view();
  return {
    status: document.getElementById("analysis-status").textContent, analyzing: view.analyzing,
    progress: view.progress, label: document.querySelector(".ad-progress-label")?.textContent ?? null,
    indexes: [...view.results.keys()].sort((a, b) => a - b), sgf: Vennor.peekAnalysisSnapshot().sgf,
  };
});

test("positions finishing out of order are counted as they finish; stop terminates and keeps them", async () => {
  const { page, errors } = await open(false, { batch: true });
  const query = await startRun(page);
  assert.deepEqual(query.analyzeTurns, [0, 1, 2, 3, 4, 5, 6]);
  assert.equal(query.maxVisits, 100);

  // The last positions finish first: the count follows them, not the first positions of the plan.
  await page.evaluate(() => window.__batch.finish([6, 5, 2]));
  await page.waitForFunction(() => RoveAnalysisControl.view().results.size === 3);
  let s = await state(page);
  assert.deepEqual(s.progress, { state: "running", done: 3, total: 7 });
  assert.equal(s.label, "解析済み 3／7局面");
  assert.deepEqual(s.indexes, [2, 5, 6]);
  assert.match(await page.textContent(".ad-progress-line"), /^経過 \d+\.\d秒 ／ 残り約 \d+秒$/);

  await page.click("#analyze-live"); // "解析を停止"
  await page.waitForFunction(() => RoveAnalysisControl.view().progress?.state === "stopped");
  const terminate = await page.evaluate(() => window.__batch.sent.find((q) => q.action === "terminate"));
  assert.equal(terminate.terminateId, query.id);
  // A turn that had finished before the stop reached the engine is not stored afterwards.
  await page.evaluate((id) => {
    window.__batch.push({ id, isDuringSearch: false, turnNumber: 0, rootInfo: { visits: 100, winrate: 0.5, scoreLead: 0 } });
    window.__batch.push({ action: "query_version", id: "marker", version: "1.17.2" });
  }, query.id);
  await page.waitForFunction(() => window.__batch.out.length === 0);
  s = await state(page);
  assert.equal(s.analyzing, false);
  assert.deepEqual(s.progress, { state: "stopped", done: 3, total: 7 });
  assert.deepEqual(s.indexes, [2, 5, 6]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a refusal or the engine's death ends the run with its message; finished positions and the record stay", async () => {
  const cases = [
    ["refusal", { error: "Illegal move 3: C3", field: "moves" },
      "解析エラー：解析エンジンが問い合わせを受け付けませんでした：Illegal move 3: C3"],
    ["death", { type: "exit", message: "エンジンが終了しました（signal 9）" },
      "解析エラー：解析エンジンが終了しました。終わった局面の結果は残しています。（エンジンが終了しました（signal 9））"],
  ];
  for (const [name, line, message] of cases) {
    const { page, errors } = await open(false, { batch: true });
    const query = await startRun(page);
    const before = (await state(page)).sgf;
    await page.evaluate(([id, line]) => {
      // A warning goes to the status and the log and the run goes on; an answer to another query
      // is logged and left alone.
      window.__batch.push({ field: "extra", id, warning: "Unexpected or unused field" });
      window.__batch.push({ id: "old-query", isDuringSearch: false, turnNumber: 1, rootInfo: { visits: 5, winrate: 0.5, scoreLead: 0 } });
      window.__batch.finish([4, 1]);
      window.__batch.push(line.type ? line : { ...line, id });
    }, [query.id, line]);
    await page.waitForFunction(() => !RoveAnalysisControl.view().analyzing);
    const s = await state(page);
    assert.equal(s.status, message, name);
    assert.deepEqual(s.progress, { state: "interrupted", done: 2, total: 7 }, name);
    assert.deepEqual(s.indexes, [1, 4], name);
    assert.equal(s.sgf, before, name);
    const log = await page.textContent("#engine-log");
    assert.ok(log.includes("注意：Unexpected or unused field"), name);
    assert.ok(log.includes("古い問い合わせへの応答を無視しました") && log.includes("old-query"), name);
    assert.deepEqual(errors, [], name);
    await page.close();
  }
});
