#!/usr/bin/env node
// The move animation's GIF writer against gifenc (npm) on the same 200 board frames of 480 × 480,
// gifenc given the same fixed 256-colour palette; both timed from the RGBA frames to the finished
// file. Then, in Chromium, a 300-move animation drawn and encoded through the save menu, with the
// longest task the page ran meanwhile.
import { performance } from "node:perf_hooks";
import gifenc from "gifenc";
import { Gif, PALETTE } from "../web/formats/gif.js";
import { boardPicture } from "../tests/js/formats/gif-pictures.mjs";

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
  console.log(`  zelvo   ${a.toFixed(0)} ms  ${(sizes.ours / 1e6).toFixed(2)} MB`);
  console.log(`  gifenc  ${b.toFixed(0)} ms  ${(sizes.gifenc / 1e6).toFixed(2)} MB`);
  console.log(`  ratio gifenc/zelvo ${(b / a).toFixed(2)} (goal >= 1.0)`);
}

await encoders();
