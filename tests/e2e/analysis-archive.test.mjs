// Opening a large analysis archive in Chromium: the file is read and checked in the Worker, never
// on the page's thread, and the page gets the record and the results that fit it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserSuite } from "../support/chromium.mjs";

const suite = browserSuite({ extra: { "/favicon.ico": ["image/x-icon", ""] } });

const RECORD = "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc];W[gg];B[cg];W[gc];B[ee];W[dd])";

test("an archive of one result with 100,000 candidates opens through the Worker with the candidates kept", async () => {
  const page = await suite.browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  await page.evaluate((sgf) => Vennor.loadSgf(sgf, "a.sgf", 6), RECORD);
  const seen = await page.evaluate(async (sgf) => {
    // Reads of the file's text on the page's own thread.
    let pageReads = 0;
    const text = Blob.prototype.text;
    Blob.prototype.text = function () {
      pageReads++;
      return text.call(this);
    };
    RoveDialogs.confirm = async () => true;
    const snapshot = Vennor.peekAnalysisSnapshot();
    const empty = "ABCDEFGHJ".split("").flatMap((c) => [1, 2, 3, 4, 5, 6, 7, 8, 9].map((r) => c + r))
      .filter((v) => !["C7", "G3", "C3", "G7", "E5", "D6"].includes(v));
    const moveInfos = Array.from({ length: 100000 }, (_, i) => ({
      move: empty[i % empty.length], winrate: 0.5, scoreLead: 1, visits: 100000 - i, order: i,
      pv: [empty[i % empty.length], empty[(i + 1) % empty.length]],
    }));
    const archive = {
      format: "rove-katago-analysis", version: 1, perspective: "BLACK", snapshot: { ...snapshot, sgf }, rules: "japanese",
      region: null, engine: null, created: "c", analysisRun: null, timing: null, saved: "s",
      results: [{ index: 6, time: "t", seconds: 1, result: { rootInfo: { winrate: 0.5, scoreLead: 1, visits: 9 }, moveInfos } }],
    };
    const file = new File([JSON.stringify(archive, null, 2)], "big.rove-analysis.json", { type: "application/json" });
    const input = document.getElementById("analysis-file");
    const transfer = new DataTransfer();
    transfer.items.add(file);
    input.files = transfer.files;
    const line = document.getElementById("analysis-status");
    line.textContent = "";
    input.dispatchEvent(new Event("change"));
    while (!line.textContent) await new Promise((r) => setTimeout(r, 20));
    const result = RoveAnalysisControl.view().results.get(6)?.result;
    return { status: line.textContent, size: file.size, pageReads, candidates: result?.moveInfos.length,
      first: result?.moveInfos[0].move };
  }, RECORD);
  assert.ok(seen.size > 20e6, String(seen.size));
  assert.deepEqual({ ...seen, size: 0 }, {
    status: "保存済み解析を読み込みました。1局面。グラフから局面を選べます。", size: 0, pageReads: 0, candidates: 82, first: "A1",
  });
  assert.deepEqual(errors, []);
  await page.close();
});
