#!/usr/bin/env node
// The move animation's GIF writer against gifenc (npm) on the same 200 board frames of 480 × 480,
// gifenc given the same fixed 256-colour palette; both timed from the RGBA frames to the finished
// file, with their sizes. Then, in Chromium, a 300-move animation at the board's size drawn and
// encoded through the save menu, with the longest task the page ran meanwhile, and its size beside
// the size of the same frames written whole, as the writer did before it stored changed rectangles.
import os from "node:os";
import { performance } from "node:perf_hooks";
import gifenc from "gifenc";
import { Gif, PALETTE, indexed, lzw } from "../web/formats/gif.js";
import { boardPicture } from "../tests/js/formats/gif-pictures.mjs";
import { GoRules } from "../web/core/rules.js";
import { GoSgf } from "../web/core/sgf.js";
import { random, randomMoves } from "../tests/js/core/games.mjs";
import { serveWeb } from "../tests/support/serve-web.mjs";
import { launchChromium, openPage } from "../tests/support/chromium.mjs";
import { loadRecord } from "../tests/e2e/editor-helpers.mjs";

const { GIFEncoder, applyPalette } = gifenc;
const FRAMES = 200;
const SIDE = 480;
const ROUNDS = 3;

const palette = Array.from({ length: 256 }, (_, i) => Array.from(PALETTE.subarray(i * 3, i * 3 + 3)));

async function ours(frames) {
  const gif = new Gif(SIDE, SIDE, true);
  for (const frame of frames) gif.frame(frame, 1);
  return new Uint8Array(await gif.finish().arrayBuffer());
}

function theirs(frames) {
  const gif = GIFEncoder();
  for (const frame of frames) {
    gif.writeFrame(applyPalette(frame, palette), SIDE, SIDE, { palette, delay: 1000, repeat: 0 });
  }
  gif.finish();
  return gif.bytes();
}

/**
 * Size of a looping file holding every frame whole, given the length of each frame's LZW codes, laid
 * out as this writer lays out a first frame: header, colour table, looping block, then per frame its
 * control block, descriptor, code size, the codes in blocks of 255 and the end block; the trailer.
 */
function wholeFramesSize(codeLengths) {
  let size = 13 + 768 + 19 + 1;
  for (const codes of codeLengths) size += 8 + 10 + 1 + Math.ceil(codes / 255) + codes + 1;
  return size;
}

async function timed(fn) {
  const start = performance.now();
  const bytes = await fn();
  return { ms: performance.now() - start, size: bytes.length };
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function encoders() {
  const frames = Array.from({ length: FRAMES }, (_, i) => boardPicture(19, SIDE, i));
  const runs = { ours: [], gifenc: [] };
  let sizes = {};
  for (let round = 0; round < ROUNDS; round++) {
    // Alternate the order so neither side always runs on a warmer machine.
    const order = round % 2 ? ["gifenc", "ours"] : ["ours", "gifenc"];
    for (const name of order) {
      const result = await timed(() => (name === "ours" ? ours(frames) : theirs(frames)));
      runs[name].push(result.ms);
      sizes[name] = result.size;
    }
  }
  const a = median(runs.ours);
  const b = median(runs.gifenc);
  console.log(`gif encode ${FRAMES} frames ${SIDE}x${SIDE}, median of ${ROUNDS}:`);
  console.log(`  zelvo   ${a.toFixed(0)} ms  ${(sizes.ours / 1e6).toFixed(2)} MB`
    + ` (the same frames written whole: ${(wholeFramesSize(frames.map((f) => lzw(indexed(f)).length)) / 1e6).toFixed(2)} MB)`);
  console.log(`  gifenc  ${b.toFixed(0)} ms  ${(sizes.gifenc / 1e6).toFixed(2)} MB`);
  console.log(`  ratio gifenc/zelvo ${(b / a).toFixed(2)} (goal >= 1.0)`);
}

function game(moves) {
  const root = GoSgf.create(19);
  let node = root;
  for (const move of randomMoves(GoRules.position(19), moves, random(5))) {
    const child = GoSgf.node({ [move.color === 1 ? "B" : "W"]: [move.point === null ? "" : GoRules.encode(move.point, 19)] });
    node.children.push(child);
    node = child;
  }
  return GoSgf.write(root);
}

async function inChromium(moves) {
  const server = await serveWeb();
  const browser = await launchChromium();
  try {
    const { page } = await openPage(browser.context, server.url);
    await loadRecord(page, game(moves));
    await page.click("#tab-save");
    await page.click("#gif-options > summary");
    const result = await page.evaluate(async () => {
      const { createGif } = await import("/editor/animation.js");
      const tasks = [];
      const observer = new PerformanceObserver((list) => tasks.push(...list.getEntries().map((e) => e.duration)));
      observer.observe({ type: "longtask" });
      const progress = new Set();
      const text = document.getElementById("gif-progress-text");
      const watch = new MutationObserver(() => progress.add(text.textContent));
      watch.observe(text, { childList: true, characterData: true, subtree: true });
      const start = performance.now();
      const built = await createGif();
      const ms = performance.now() - start;
      // Long tasks are reported after they end: give the observer one more turn.
      await new Promise((resolve) => setTimeout(resolve, 100));
      observer.disconnect();
      watch.disconnect();
      const size = Number(document.getElementById("gif-status").textContent.match(/・(\d+)×/)[1]);
      return { built, ms, tasks, size, updates: progress.size, status: document.getElementById("gif-status").textContent };
    });
    const longest = Math.max(0, ...result.tasks);
    console.log(`chromium: ${moves}-move animation drawn and encoded in ${result.ms.toFixed(0)} ms (${result.status})`);
    console.log(`  progress updates ${result.updates}; tasks over 50 ms: ${result.tasks.length}, longest ${longest.toFixed(0)} ms`);
    // The same frames again, as the build drew them, to size them written whole.
    const codeLengths = await page.evaluate(async (side) => {
      const { framesFor, pictureAt } = await import("/editor/animation.js");
      const { indexed, lzw } = await import("/formats/gif.js");
      const steps = framesFor(document.getElementById("gif-start").value, document.getElementById("gif-end").value);
      return steps.map((step) => lzw(indexed(pictureAt(step, side))).length);
    }, result.size);
    const bytes = await page.evaluate(async () =>
      (await (await fetch(document.getElementById("gif-preview").src)).blob()).size);
    const whole = wholeFramesSize(codeLengths);
    console.log(`  file ${(bytes / 1e6).toFixed(2)} MB; the same frames written whole ${(whole / 1e6).toFixed(2)} MB:`
      + ` ${(whole / bytes).toFixed(1)} times as large (goal >= 10)`);
  } finally {
    await browser.close();
    await server.close();
  }
}

// `node scripts/bench-gif.mjs encode` or `... chromium` runs one half.
const only = process.argv[2];
// Wall-clock figures mean little on a busy machine: say how busy it was.
console.log(`load average ${os.loadavg().map((n) => n.toFixed(1)).join(" ")} on ${os.cpus().length} cores`);
if (only !== "chromium") await encoders();
if (only !== "encode") await inChromium(300);
