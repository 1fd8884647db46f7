#!/usr/bin/env node
// Match and scoring timings. Scoring: a dead-group click on a crowded 19×19 position, measured
// (1) as the bare count in Node (group + calculate) and (2) in Chromium from the click's hand-over to
// the scoring mode until the panel and the board are redrawn. Target: < 5 ms.
import { GoRules } from "../web/core/rules.js";
import { GoScore } from "../web/core/score.js";
import { GoSgf } from "../web/core/sgf.js";
import { random, randomMoves } from "../tests/js/core/games.mjs";
import { serveWeb } from "../tests/support/serve-web.mjs";
import { launchChromium, openPage } from "../tests/support/chromium.mjs";

/** Median and 95th percentile of the timings after the first 20 (warm-up) runs. */
function summary(values) {
  const sorted = values.slice(20).sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))].toFixed(3);
  return `median ${at(0.5)} ms, p95 ${at(0.95)} ms`;
}

function crowdedGame() {
  const moves = randomMoves(GoRules.position(19), 260, random(5));
  const root = GoSgf.create(19);
  root.props.KM = ["6.5"];
  let node = root;
  for (const move of moves) {
    const child = GoSgf.node({ [move.color === 1 ? "B" : "W"]: [move.point === null ? "" : GoRules.encode(move.point, 19)] });
    node.children.push(child);
    node = child;
  }
  return { text: GoSgf.write(root), position: moves[moves.length - 1].after };
}

const { text, position } = crowdedGame();
const stones = [];
for (let p = 0; p < 361; p++) if (position.board[p] !== GoRules.EMPTY) stones.push(p);

// (1) The count alone.
const dead = new Set();
const times = [];
for (let i = 0; i < 400; i++) {
  const point = stones[(i * 37) % stones.length];
  const t0 = performance.now();
  const group = GoRules.group(position.board, point, 19).stones;
  if (dead.has(point)) for (const p of group) dead.delete(p);
  else for (const p of group) dead.add(p);
  GoScore.calculate(position, { dead, komi: 6.5 });
  times.push(performance.now() - t0);
}
console.log(`scoring 19x19 (${stones.length} stones), count after a dead-group click, Node: ${summary(times)}`);

// (2) The whole click in the page: marking, recount, panel texts and the board redraw.
const server = await serveWeb();
const browser = await launchChromium();
try {
  const { page } = await openPage(browser.context, server.url);
  const result = await page.evaluate(async ([text, stones]) => {
    const { S } = await import("/editor/state.js");
    const { rebuild } = await import("/editor/session.js");
    const { refresh } = await import("/editor/refresh.js");
    const scoring = await import("/editor/scoring.js");
    const { root, size } = GoSgf.parse(text);
    Object.assign(S, { root, size, choices: new WeakMap(), index: 0, editing: true, dirty: false });
    rebuild();
    S.index = S.route.length - 1;
    refresh();
    await scoring.openScore();
    const out = [];
    for (let i = 0; i < 200; i++) {
      const point = stones[(i * 37) % stones.length];
      const t0 = performance.now();
      scoring.scoreClick(point);
      out.push(performance.now() - t0);
    }
    scoring.closeScore();
    return out;
  }, [text, stones]);
  console.log(`scoring 19x19, dead-group click to redrawn panel and board, Chromium: ${summary(result)} (target < 5 ms)`);
} finally {
  await browser.close();
  await server.close();
}
