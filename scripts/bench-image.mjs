#!/usr/bin/env node
// Image recognition timings, in CPU ms of a child node without helper threads: `recognize` of a
// 19 × 19 range on a 2000 × 2000 picture, and the corner search on a 4000 × 3000 photo run step by
// step as the page's slices run it (whole time and longest step); then the import dialog's corner
// click until both surfaces are redrawn, in Chromium on a 1600 px picture. Then recognition and the
// corner search over 48 seeded photos in uneven light (scene.mjs), and over the full corpus of 48
// generated photos (the test runs a small one of 12): the share of intersections read right, the
// share of wrong readings flagged, every wrong reading left unflagged, and the corners found.
// --quick skips both corpora (they take minutes); --dump DIR writes
// each unflagged wrong reading's samples and a crop of the picture around it (PNG) to DIR.
import { execFileSync } from "node:child_process";
import os from "node:os";
import { fileURLToPath } from "node:url";
import { GoImageBoard } from "../web/image/board.js";
import { searchCorners } from "../web/image/corners.js";
import { photograph, position } from "../tests/js/image/scene.mjs";
import { random } from "../tests/js/core/games.mjs";
import { serveWeb } from "../tests/support/serve-web.mjs";
import { launchChromium, openPage } from "../tests/support/chromium.mjs";

const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];

/** CPU milliseconds the process has used (all of it the main thread's under --single-threaded). */
function cpu() {
  const { user, system } = process.cpuUsage();
  return (user + system) / 1000;
}

/**
 * The corner search run step by step as the page runs it in slices: its result, the whole time
 * and the longest step (the page is held up at most that long between slices), in CPU ms.
 */
function stepped(image) {
  const steps = searchCorners(image);
  let longest = 0;
  const start = cpu();
  for (;;) {
    const t = cpu();
    const { done, value } = steps.next();
    longest = Math.max(longest, cpu() - t);
    if (done) return { result: value, time: cpu() - start, longest };
  }
}

/** How far found corners lie from the true ones, in units of the grid at the board's middle. */
function cornerError(found, corners, unit) {
  return found ? Math.max(...found.corners.map((c, i) => Math.hypot(c.x - corners[i].x, c.y - corners[i].y))) / unit : Infinity;
}

/** A frontal 19-line board filling a side × side picture, with random stones. */
function picture(side) {
  const rand = random(5);
  const stones = Array.from({ length: 361 }, () => (rand() < 0.3 ? 1 : rand() < 0.43 ? 2 : 0));
  const margin = side * 0.04, unit = (side - 2 * margin) / 18;
  const data = new Uint8ClampedArray(side * side * 4);
  for (let y = 0; y < side; y++) {
    for (let x = 0; x < side; x++) {
      const u = Math.round((x - margin) / unit), v = Math.round((y - margin) / unit);
      const dx = x - (margin + u * unit), dy = y - (margin + v * unit);
      const inside = u >= 0 && v >= 0 && u < 19 && v < 19 && dx * dx + dy * dy < (0.47 * unit) ** 2;
      const colour = inside ? stones[v * 19 + u] : 0;
      const onLine = Math.abs(dx) < 1.5 || Math.abs(dy) < 1.5;
      const rgb = colour === 1 ? [20, 20, 20] : colour === 2 ? [240, 240, 236] : onLine ? [50, 40, 25] : [220, 178, 100];
      data.set([...rgb, 255], (y * side + x) * 4);
    }
  }
  const corners = [[0, 0], [18, 0], [18, 18], [0, 18]].map(([u, v]) => ({ x: margin + u * unit, y: margin + v * unit }));
  return { image: { width: side, height: side, data }, corners, stones };
}

function benchRecognize() {
  const { image, corners, stones } = picture(2000);
  const run = () => GoImageBoard.recognize(image, corners, 19, 19, { offset: "auto" });
  for (let i = 0; i < 50; i++) run(); // let the JIT settle
  const times = [];
  let result;
  const cpu = process.cpuUsage();
  for (let i = 0; i < 300; i++) {
    const t = performance.now();
    result = run();
    times.push(performance.now() - t);
  }
  const used = process.cpuUsage(cpu);
  const right = result.board.filter((c, i) => c === stones[i]).length;
  // On a shared machine the wall clock also counts time spent waiting for a core; the CPU time
  // per call (node started with --single-threaded, so no helper thread adds to it) is the figure
  // to compare with the goal.
  console.log(`recognize 19×19 on 2000×2000 (node): median ${median(times).toFixed(2)} ms wall, `
    + `${((used.user + used.system) / 1000 / times.length).toFixed(2)} ms CPU per call over ${times.length} runs `
    + `(${right}/361 right; goal < 5 ms)`);
}

async function benchDialog() {
  const server = await serveWeb();
  const browser = await launchChromium();
  try {
    const { page } = await openPage(browser.context, server.url);
    await page.click("#workspace-image-open");
    const bytes = await page.evaluate(async () => {
      const canvas = new OffscreenCanvas(1600, 1600);
      const ctx = canvas.getContext("2d");
      ctx.fillStyle = "#dcb35c";
      ctx.fillRect(0, 0, 1600, 1600);
      ctx.strokeStyle = "#222";
      for (let i = 0; i < 19; i++) {
        ctx.strokeRect(80 + i * 80, 80, 0.5, 1440);
        ctx.strokeRect(80, 80 + i * 80, 1440, 0.5);
      }
      const blob = await canvas.convertToBlob({ type: "image/png" });
      return Array.from(new Uint8Array(await blob.arrayBuffer()));
    });
    await page.evaluate((b) => RoveImageImport.nativeDrop({ name: "bench.png", bytes: b }), bytes);
    await page.waitForFunction(() => document.getElementById("image-source").width === 1600);
    const times = await page.evaluate(() => {
      const source = document.getElementById("image-source");
      const box = source.getBoundingClientRect();
      const at = (x, y) => new MouseEvent("click", { bubbles: true, clientX: box.left + (x * box.width) / 1600, clientY: box.top + (y * box.height) / 1600 });
      const out = [];
      for (let i = 0; i < 60; i++) {
        document.getElementById("image-corners-reset").click();
        for (const [x, y] of [[80, 80], [1520, 80], [1520, 1520]]) source.dispatchEvent(at(x, y));
        const t = performance.now();
        source.dispatchEvent(at(80, 1520));
        out.push(performance.now() - t);
      }
      return out;
    });
    console.log(`corner click to redrawn surfaces (Chromium, 1600×1600 picture, 19 lines): median ${median(times).toFixed(2)} ms, `
      + `max ${Math.max(...times).toFixed(2)} ms over ${times.length} clicks (goal < 16 ms)`);
    if (!process.argv.includes("--quick")) {
      const { buildCorpus, measure, figure, dumpSilent } = await import("../tests/e2e/image-corpus.mjs");
      const pictures = await buildCorpus(page, { perKind: 2, shots: 2, seed: 1000 });
      const offset = (p) => (p.kind === "diagram" ? 0 : "auto");
      const chosen = measure(pictures, (p) => ({ offset: offset(p) }));
      console.log(`corpus of ${pictures.length} pictures, chosen offset (goals: 99.5 % right, 90 % of wrong flagged):`);
      console.log(`  ${figure(chosen.total)}`);
      for (const [kind, counts] of Object.entries(chosen.kinds)) console.log(`  ${kind}: ${figure(counts)}`);
      for (const s of chosen.silent) console.log(`  unflagged: ${s}`);
      const missed = [];
      for (const [n, p] of pictures.entries()) {
        const unit = Math.hypot(p.corners[1].x - p.corners[0].x, p.corners[1].y - p.corners[0].y) / (p.size - 1);
        const found = GoImageBoard.findCorners(p.image);
        const error = cornerError(found, p.corners, unit);
        if (!(error <= 0.25) || found.lines !== p.size) missed.push(`${n} (${p.kind}, ${p.size} lines): ${found ? `${found.cols}×${found.rows} of ${found.lines}, off by ${error.toFixed(2)}` : "none"}`);
      }
      console.log(`  corner search: ${pictures.length - missed.length} of ${pictures.length} within a quarter grid unit; misses: ${missed.join("; ") || "none"}`);
      const dump = process.argv.indexOf("--dump");
      if (dump > 0 && process.argv[dump + 1]) {
        const n = await dumpSilent(pictures, (p) => ({ offset: offset(p) }), process.argv[dump + 1]);
        console.log(`  ${n} unflagged wrong readings written to ${process.argv[dump + 1]}`);
      }
      console.log(`  no offset: ${figure(measure(pictures, () => ({ offset: 0 })).total)}`);
      console.log(`  automatic offset everywhere: ${figure(measure(pictures, () => ({ offset: "auto" })).total)}`);
      console.log(`  as first designed: ${figure(measure(pictures, (p) => ({ offset: offset(p), strict: true })).total)}`);
    }
  } finally {
    await browser.close();
    await server.close();
  }
}

/** The corner search on a 4000 × 3000 photo: rendered at 1000 × 750 and enlarged by ImageMagick. */
function benchCorners() {
  const shot = photograph({ size: 19, seed: 77, board: position(19, 77), width: 1000, height: 750, tilt: 18, gradient: 0.4, blur: 0.8, noise: 3, quality: 80 });
  const big = execFileSync("convert", ["-size", "1000x750", "-depth", "8", "rgba:-", "-resize", "4000x3000!", "-depth", "8", "rgba:-"],
    { input: Buffer.from(shot.image.data.buffer), maxBuffer: 1 << 28 });
  const image = { width: 4000, height: 3000, data: new Uint8ClampedArray(big.buffer, big.byteOffset, 4000 * 3000 * 4) };
  const times = [], steps = [];
  let result;
  for (let i = 0; i < 12; i++) {
    const run = stepped(image);
    result = run.result;
    times.push(run.time);
    steps.push(run.longest);
  }
  const error = cornerError(result, shot.corners.map(({ x, y }) => ({ x: x * 4, y: y * 4 })), shot.grid * 4);
  console.log(`findCorners on 4000×3000 (node, CPU): median ${median(times).toFixed(0)} ms, max ${Math.max(...times).toFixed(0)} ms over ${times.length} runs, `
    + `longest step ${Math.max(...steps).toFixed(0)} ms (${result ? `${result.cols}×${result.rows}, corners within ${error.toFixed(2)} grid units` : "nothing found"}; goals < 300 ms, steps < 100 ms)`);
}

/** Recognition (true corners, default settings) and the corner search over seeded photos in uneven light. */
function benchLight() {
  const kinds = [
    { gradient: 0.4 }, { shadow: 0.45 }, { glare: 0.5 }, { cast: "warm", gradient: 0.4 }, { cast: "cool", shadow: 0.45 },
    { stoneHeight: 0.42, distance: 1.3, tilt: 25 }, { cut: 0.12, distance: 1.5 }, { table: "planks", gradient: 0.3 },
    { table: "cloth", cast: "warm" }, { screenshot: true, width: 600, blur: 0, noise: 0 }, { ambient: 0.25, shadow: 0.5 },
    { glare: 0.45, shadow: 0.45, cast: "cool" },
  ];
  let right = 0, points = 0, wrong = 0, flagged = 0, rightFlagged = 0, near = 0, pictures = 0, longest = 0;
  const misses = [];
  for (let i = 0; i < 48; i++) {
    const rand = ((i * 2654435761) >>> 0) / 4294967296;
    const size = [9, 13, 19][i % 3];
    const seed = 5000 + i;
    const options = { size, seed, board: position(size, seed), width: 640, height: 480, tilt: 5 + rand * 20, roll: (rand - 0.5) * 6,
      blur: 0.5 + rand, noise: 2 + 3 * rand, quality: 50 + Math.floor(rand * 36), ...kinds[i % kinds.length] };
    const shot = photograph(options);
    const result = GoImageBoard.recognize(shot.image, shot.corners, shot.range.cols, shot.range.rows, {});
    shot.truth.forEach((colour, j) => {
      const doubtful = result.confidence[j] < 0.5;
      if (result.board[j] === colour) {
        right++;
        rightFlagged += doubtful;
      } else {
        wrong++;
        flagged += doubtful;
      }
    });
    points += shot.truth.length;
    const { result: found, longest: step } = stepped(shot.image);
    longest = Math.max(longest, step);
    const error = cornerError(found, shot.corners, shot.grid);
    pictures++;
    if (error <= 0.25) near++;
    else misses.push(`${i} (${size} lines, ${Object.keys(kinds[i % kinds.length]).join("+")}): ${found ? `${found.cols}×${found.rows}, off by ${error.toFixed(2)}` : "none"}`);
  }
  const pct = (a, b) => (b ? ((100 * a) / b).toFixed(2) : "100.00");
  console.log(`uneven light, ${pictures} photos, default settings: ${pct(right, points)} % of ${points} right, `
    + `${flagged} of ${wrong} wrong flagged (${pct(flagged, wrong)} %), ${rightFlagged} right flagged (${pct(rightFlagged, right)} %)`);
  console.log(`corner search: ${near} of ${pictures} photos within a quarter grid unit (${pct(near, pictures)} %), longest step ${longest.toFixed(0)} ms; `
    + `misses: ${misses.join("; ") || "none"}`);
}

if (process.argv.includes("--timings")) {
  benchRecognize();
  benchCorners();
  process.exit(0);
}
console.log(`load average ${os.loadavg().map((x) => x.toFixed(1)).join(", ")} on ${os.cpus().length} cores`);
// Timings in a child without node's helper threads, so that the process's CPU time is the work's own.
execFileSync(process.execPath, ["--single-threaded", fileURLToPath(import.meta.url), "--timings"], { stdio: "inherit" });
if (!process.argv.includes("--quick")) benchLight();
await benchDialog();
