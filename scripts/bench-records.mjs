#!/usr/bin/env node
// Opening a record at the 2 MiB file limit in Chromium: reading the bytes, parsing, validating the whole
// tree, replaying the shown line and the first drawing, through the editor's own file entry point.
import { GoRules } from "../web/core/rules.js";
import { GoSgf } from "../web/core/sgf.js";
import { random, randomMoves } from "../tests/js/core/games.mjs";
import { serveWeb } from "../tests/support/serve-web.mjs";
import { launchChromium, openPage } from "../tests/support/chromium.mjs";

const LIMIT = 2 * 1024 * 1024;

/** Appends `count` random legal moves below `parent`, each with a comment of `pad`. */
function grow(parent, position, count, rnd, pad) {
  let node = parent;
  randomMoves(position, count, rnd).forEach((move, i) => {
    const child = GoSgf.node({
      [move.color === GoRules.BLACK ? "B" : "W"]: [move.point === null ? "" : GoRules.encode(move.point, position.size)],
      C: [`第${i + 1}手。${pad}`],
    });
    node.children.push(child);
    node = child;
  });
}

/** A 19-line record of 300 main-line moves and 60 variations of 40 moves, padded to just under 2 MiB. */
function limitRecord() {
  const build = (pad) => {
    const root = GoSgf.create(19);
    root.props.GN = ["上限の棋譜"];
    grow(root, GoRules.position(19), 300, random(7), pad);
    const line = [root];
    while (line[line.length - 1].children.length) line.push(line[line.length - 1].children[0]);
    const positions = [GoRules.position(19)];
    for (let i = 1; i < line.length; i++) positions.push(GoRules.apply(positions[i - 1], line[i].props, false));
    const r = random(11);
    for (let v = 0; v < 60; v++) {
      const at = 1 + Math.floor(r() * 280);
      grow(line[at], positions[at], 40, r, pad);
    }
    return GoSgf.write(root);
  };
  let low = 0, high = 2000, text = build("");
  while (low < high) {
    const mid = Math.ceil((low + high) / 2);
    const candidate = build("碁".repeat(mid));
    if (Buffer.byteLength(candidate) <= LIMIT && candidate.length <= LIMIT) {
      low = mid;
      text = candidate;
    } else high = mid - 1;
  }
  return text;
}

const text = limitRecord();
const bytes = Buffer.from(text);
const server = await serveWeb({ extra: { "/bench/limit.sgf": ["application/x-go-sgf", bytes] } });
const browser = await launchChromium();
try {
  const { page } = await openPage(browser.context, server.url);
  const runs = [];
  for (let i = 0; i < 5; i++) {
    runs.push(await page.evaluate(async () => {
      const blob = await (await fetch("/bench/limit.sgf")).blob();
      const file = new File([blob], "limit.sgf");
      const { S } = await import("/editor/state.js");
      S.dirty = false;
      const start = performance.now();
      const ok = await Vennor.importFile(file);
      const loaded = performance.now();
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      return { ok, load: loaded - start, painted: performance.now() - start, nodes: S.route.length };
    }));
  }
  if (!runs.every((r) => r.ok)) throw new Error("the limit record did not load");
  const median = (key) => runs.map((r) => r[key]).sort((a, b) => a - b)[2];
  console.log(`record: ${bytes.length} bytes, ${GoSgf.parse(text).count ?? "?"} nodes, shown line ${runs[0].nodes} steps`);
  console.log(`open at the 2 MiB limit (read, parse, validate, replay, draw): median ${median("load").toFixed(1)} ms, ` +
    `to the next frame ${median("painted").toFixed(1)} ms (target < 1000 ms)`);
} finally {
  await browser.close();
  await server.close();
}
