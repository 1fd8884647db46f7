#!/usr/bin/env node
// Analysis display benchmark in Chromium: a stream of analysis reports (19×19, 20 candidates with
// 30-move variations) at 10 reports a second, as continuous analysis sends them, with the progress
// polls in between. Prints the time to handle and draw one report and the heap at the start and
// the end of the stream.
// Run: node scripts/bench-analysis-page.mjs [--seconds N]   (default 60; 600 for the 10-minute run)
import { launchChromium, openPage } from "../tests/support/chromium.mjs";
import { serveWeb } from "../tests/support/serve-web.mjs";
import { loadRecord } from "../tests/e2e/editor-helpers.mjs";

const arg = process.argv.indexOf("--seconds");
const seconds = arg > 0 ? Math.max(5, Number(process.argv[arg + 1]) || 60) : 60;
const GOAL_MS = 4;

/** A 150-move 19×19 record without captures (points in a fixed scattered order). */
function record() {
  let sgf = "(;GM[1]FF[4]SZ[19]KM[6.5]";
  const used = new Set();
  let p = 0;
  for (let i = 0; i < 150; i++) {
    do p = (p + 97) % 361; while (used.has(p));
    used.add(p);
    sgf += `;${i % 2 ? "W" : "B"}[${"abcdefghijklmnopqrs"[p % 19]}${"abcdefghijklmnopqrs"[Math.floor(p / 19)]}]`;
  }
  return sgf + ")";
}

const server = await serveWeb();
const { context, close } = await launchChromium({ viewport: { width: 1280, height: 900 } });
try {
  const { page, errors } = await openPage(context, server.url);
  await loadRecord(page, record(), { index: 150 });
  const cdp = await context.newCDPSession(page);
  const heap = async () => {
    await cdp.send("HeapProfiler.collectGarbage");
    return (await cdp.send("Runtime.getHeapUsage")).usedSize / 1048576;
  };

  // The stand-in controller: a view whose result for the shown position is replaced by every report.
  await page.evaluate(() => {
    const snapshot = Vennor.peekAnalysisSnapshot();
    const letters = "ABCDEFGHJKLMNOPQRST";
    let seed = 11;
    const rnd = (n) => {
      seed = (seed * 1103515245 + 12345) & 0x7fffffff;
      return seed % n;
    };
    const vertex = () => letters[rnd(19)] + (1 + rnd(19));
    const free = [];
    for (let p = 0; p < 361; p++) if (RoveAnalysis.positionAt(snapshot).state.board[p] === 0) free.push(p);
    const reports = Array.from({ length: 40 }, (_, r) => ({
      rootInfo: { winrate: 0.45 + r / 400, scoreLead: -1 + r / 20, visits: 1000 + r * 500 },
      moveInfos: Array.from({ length: 20 }, (_, k) => ({
        move: RoveAnalysis.gtp(free[(r * 7 + k * 13) % free.length], 19),
        winrate: 0.5 - k / 60, scoreLead: 1 - k / 3, visits: 5000 - k * 200 + r, order: k,
        pv: Array.from({ length: 30 }, vertex),
      })),
      isDuringSearch: true,
    }));
    const results = new Map();
    const active = { index: snapshot.index, id: "q1", plan: [{ index: snapshot.index, move: 150 }], cursor: 0, seconds: 0,
      infinite: true, started: Date.now(), scope: "live", diagram: false };
    const view = { context: { snapshot, rules: "japanese", region: null, engine: {}, created: "", analysisRun:
      { scope: "live", infinite: true, seconds: 0, started: Date.now() } }, results, matches: true, rules: "japanese",
      live: true, analyzing: true, active, progress: null };
    globalThis.RoveAnalysisControl = { view: () => view, showStatus() {} };
    const bench = { report: [], drawn: [], poll: [], count: 0, timers: [] };
    globalThis.__bench = bench;
    const send = (reason) => {
      const t0 = performance.now();
      window.dispatchEvent(new CustomEvent("rove-analysis-update", { detail: { reason } }));
      const t1 = performance.now();
      if (reason === "poll") {
        bench.poll.push(t1 - t0);
        return;
      }
      // Style and layout of what was drawn, forced here so that they are counted with the report.
      void document.querySelector(".analysis-overlay")?.getBoundingClientRect();
      void document.body.offsetHeight;
      bench.report.push(t1 - t0);
      bench.drawn.push(performance.now() - t0);
    };
    bench.start = () => {
      bench.timers.push(setInterval(() => {
        const r = reports[bench.count++ % reports.length];
        results.set(snapshot.index, { index: snapshot.index, move: 150, turn: "B", reset: false, queryId: "q1",
          seconds: 0, time: "", result: structuredClone(r) });
        send("result");
      }, 100));
      bench.timers.push(setInterval(() => send("poll"), 50));
    };
    bench.stop = () => bench.timers.forEach(clearInterval);
  });

  const stats = (list) => {
    const sorted = [...list].sort((a, b) => a - b);
    const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
    return { n: sorted.length, median: at(0.5), p95: at(0.95), max: sorted[sorted.length - 1] };
  };
  const f = (n) => n.toFixed(2);

  // Warm-up: a few seconds of reports, then the heap at the start of the measured stream.
  await page.evaluate(() => __bench.start());
  await new Promise((resolve) => setTimeout(resolve, 3000));
  await page.evaluate(() => {
    __bench.report.length = 0;
    __bench.drawn.length = 0;
    __bench.poll.length = 0;
  });
  const heapStart = await heap();
  const samples = [heapStart];
  const started = Date.now();
  while (Date.now() - started < seconds * 1000) {
    await new Promise((resolve) => setTimeout(resolve, Math.min(60000, seconds * 1000 - (Date.now() - started))));
    if (Date.now() - started < seconds * 1000) samples.push(await heap());
  }
  await page.evaluate(() => __bench.stop());
  const heapEnd = await heap();
  const figures = await page.evaluate(() => ({ report: __bench.report, drawn: __bench.drawn, poll: __bench.poll }));
  const report = stats(figures.report);
  const drawn = stats(figures.drawn);
  const poll = stats(figures.poll);
  console.log(`analysis display, ${seconds} s stream of reports (19×19, 20 candidates, 30-move variations) at 10/s:`);
  console.log(`  handle + draw one report: median ${f(report.median)} ms, p95 ${f(report.p95)} ms, max ${f(report.max)} ms ` +
    `(${report.n} reports; goal < ${GOAL_MS} ms: ${report.median < GOAL_MS ? "ok" : "SLOW"})`);
  console.log(`  with style and layout:    median ${f(drawn.median)} ms, p95 ${f(drawn.p95)} ms`);
  console.log(`  progress poll:            median ${f(poll.median)} ms, p95 ${f(poll.p95)} ms (${poll.n} polls)`);
  const growth = ((heapEnd - heapStart) / heapStart) * 100;
  console.log(`  heap after GC: start ${f(heapStart)} MB, end ${f(heapEnd)} MB (${growth >= 0 ? "+" : ""}${growth.toFixed(1)} %; ` +
    `goal within 10 %: ${Math.abs(growth) <= 10 ? "ok" : "GROWS"}); samples ${samples.map(f).join(", ")}`);
  if (errors.length) {
    console.log(`  page errors: ${errors.join(" | ")}`);
    process.exitCode = 1;
  }
} finally {
  await close();
  await server.close();
}
