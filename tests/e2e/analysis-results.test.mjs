// Results stay with their positions while the record is edited: a variation, continuous analysis on
// it, the way back to the main line, undo and redo, and an edit that changes positions already
// analysed. Over the scripted KataGo of analysis-control-helpers.mjs.
import { test } from "node:test";
import assert from "node:assert/strict";
import { open } from "./analysis-control-helpers.mjs";
import { clickPoint } from "./editor-helpers.mjs";

const RECORD = "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc];W[gg];B[cg];W[gc];B[ee];W[dd];B[fe];W[ed])";

/** What the pane shows for the editor's position (result: the visits line names a stored result). */
const shown = (page) => page.evaluate(() => {
  const view = RoveAnalysisControl.view();
  const $ = (id) => document.getElementById(id);
  return {
    index: Vennor.peekAnalysisSnapshot().index,
    indexes: [...view.results.keys()],
    warning: !$("analysis-mismatch").hidden,
    result: $("analysis-visits").textContent !== "—",
    progress: document.querySelector(".ad-progress-label")?.textContent ?? null,
  };
});

const goTo = (page, index) => page.evaluate((i) => Vennor.analysisAt(i, Vennor.peekAnalysisSnapshot().sgf), index);

async function idle(page) {
  await page.waitForFunction(() => !RoveAnalysisControl.view().analyzing && !document.querySelector("dialog[open]"));
}

test("a variation, its continuous analysis, undo and redo keep every result of the positions the record holds", async () => {
  const { page, errors } = await open();
  await page.evaluate((sgf) => Vennor.loadSgf(sgf, "a.sgf", 0), RECORD);
  await page.click("#analyze-all");
  await page.waitForFunction(() => document.getElementById("analysis-status").textContent.startsWith("解析完了："));
  const all = [0, 1, 2, 3, 4, 5, 6, 7, 8];
  await goTo(page, 8);
  assert.deepEqual(await shown(page), { index: 8, indexes: all, warning: false, result: true, progress: "解析完了 9／9局面" });

  // A variation at move 4: the positions it shares with the main line keep their results, unwarned.
  await goTo(page, 3);
  await page.uncheck("#board-lock");
  await clickPoint(page, 1, 7);
  await page.waitForFunction(() => Vennor.peekAnalysisSnapshot().index === 4);
  assert.deepEqual(await shown(page), { index: 4, indexes: [0, 1, 2, 3], warning: false, result: false,
    progress: "解析完了 9／9局面" });
  await goTo(page, 3);
  assert.equal((await shown(page)).result, true);

  // Continuous analysis of the variation's move, then back to the main line: nothing was dropped.
  await goTo(page, 4);
  await page.click("#analyze-live");
  await page.waitForFunction(() => RoveAnalysisControl.view().results.get(4)?.result.rootInfo.visits >= 2);
  await page.click("#analyze-live");
  await idle(page);
  const variation = await page.evaluate(() => RoveAnalysisControl.view().results.get(4).queryId);
  await page.evaluate(() => {
    Vennor.analysisAt(3, Vennor.peekAnalysisSnapshot().sgf);
    const branch = document.getElementById("branch");
    branch.value = "0";
    branch.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await page.waitForFunction(() => Vennor.peekAnalysisSnapshot().path[3] === 0);
  await goTo(page, 8);
  assert.deepEqual(await shown(page), { index: 8, indexes: all, warning: false, result: true, progress: "解析完了 9／9局面" });
  assert.notEqual(await page.evaluate(() => RoveAnalysisControl.view().results.get(4).queryId), variation);

  // Undo takes the variation away, redo brings it back with its result.
  await page.click("#undo");
  await page.waitForFunction(() => Vennor.peekAnalysisSnapshot().sgf.indexOf("W[bh]") < 0);
  assert.deepEqual((await shown(page)).indexes, all);
  await page.click("#redo");
  await page.waitForFunction(() => Vennor.peekAnalysisSnapshot().sgf.includes("W[bh]"));
  await page.evaluate(() => {
    Vennor.analysisAt(3, Vennor.peekAnalysisSnapshot().sgf);
    const branch = document.getElementById("branch");
    branch.value = "1";
    branch.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await page.waitForFunction(() => Vennor.peekAnalysisSnapshot().path[3] === 1);
  await goTo(page, 4);
  assert.equal(await page.evaluate(() => RoveAnalysisControl.view().results.get(4)?.queryId), variation);
  assert.deepEqual(errors, []);
  await page.close();
});

test("an edit of analysed moves warns only at the changed positions, counts only what is held, and undo restores it", async () => {
  const { page, errors } = await open();
  await page.evaluate((sgf) => Vennor.loadSgf(sgf, "a.sgf", 0), RECORD);
  await page.click("#analyze-all");
  await page.waitForFunction(() => document.getElementById("analysis-status").textContent.startsWith("解析完了："));
  // Moves 6 to 8 deleted and another move 6 played in their place.
  await goTo(page, 6);
  await page.uncheck("#board-lock");
  await page.click("#delete-move");
  await page.waitForFunction(() => Vennor.peekAnalysisSnapshot().path.length === 5 || document.querySelector("dialog[open]"));
  if (await page.isVisible("dialog[open]")) await page.click("dialog[open] button.primary");
  await page.waitForFunction(() => Vennor.peekAnalysisSnapshot().path.length === 5);
  await clickPoint(page, 1, 7);
  await page.waitForFunction(() => Vennor.peekAnalysisSnapshot().index === 6);
  assert.deepEqual(await shown(page), { index: 6, indexes: [0, 1, 2, 3, 4, 5], warning: true, result: false,
    progress: "解析完了 6／9局面" });
  await goTo(page, 5);
  assert.deepEqual(await shown(page), { index: 5, indexes: [0, 1, 2, 3, 4, 5], warning: false, result: true,
    progress: "解析完了 6／9局面" });
  // Undoing both edits shows every result again.
  await page.click("#undo");
  await page.click("#undo");
  await page.waitForFunction(() => Vennor.peekAnalysisSnapshot().path.length === 8);
  await goTo(page, 7);
  assert.deepEqual(await shown(page), { index: 7, indexes: [0, 1, 2, 3, 4, 5, 6, 7, 8], warning: false, result: true,
    progress: "解析完了 9／9局面" });
  assert.deepEqual(errors, []);
  await page.close();
});
