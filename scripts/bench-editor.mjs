#!/usr/bin/env node
// Editor timings in Chromium: a click that plays a move until the redraw is done, and one navigation
// step, on a 300-move game with 60 variations and comments and on a line at the 20,000-Node limit.
// Prints the numbers and the page's JavaScript heap at the limit.
import { GoRules } from "../web/core/rules.js";
import { GoSgf } from "../web/core/sgf.js";
import { random, randomMoves } from "../tests/js/core/games.mjs";
import { serveWeb } from "../tests/support/serve-web.mjs";
import { launchChromium, openPage } from "../tests/support/chromium.mjs";

function nodeOf(move, size, comment) {
  const props = { [move.color === 1 ? "B" : "W"]: [move.point === null ? "" : GoRules.encode(move.point, size)] };
  if (comment) props.C = [comment];
  return GoSgf.node(props);
}

function chain(parent, moves, size, commentEvery) {
  let node = parent;
  moves.forEach((move, i) => {
    const child = nodeOf(move, size, commentEvery && i % commentEvery === 0 ? `第${i + 1}手の解説。ここは「厚み」を活かす局面です。` : "");
    node.children.push(child);
    node = child;
  });
  return node;
}

export function variedGame() {
  const rnd = random(7);
  const root = GoSgf.create(19);
  root.props.PB = ["黒"];
  root.props.PW = ["白"];
  const main = randomMoves(GoRules.position(19), 300, rnd);
  chain(root, main, 19, 5);
  // 60 variations of 5 to 15 moves each, leaving the main line at spread-out moves.
  let node = root;
  const path = [];
  for (let i = 0; i < main.length; i++) { node = node.children[0]; path.push(node); }
  for (let v = 0; v < 60; v++) {
    const at = 4 + Math.floor(rnd() * 290);
    const parent = path[at];
    const line = randomMoves(main[at].after, 5 + Math.floor(rnd() * 11), rnd);
    chain(parent, line, 19, 3);
  }
  return GoSgf.write(root);
}

export function longLine(moves) {
  const rnd = random(11);
  const root = GoSgf.create(19);
  chain(root, randomMoves(GoRules.position(19), moves, rnd), 19, 0);
  return GoSgf.write(root);
}

async function measure(page, sgf, label) {
  const result = await page.evaluate(async (sgf) => {
    const { S } = await import("/editor/state.js");
    const { rebuild } = await import("/editor/session.js");
    const { refresh } = await import("/editor/refresh.js");
    const { resetHistory } = await import("/editor/history.js");
    const { root, size } = GoSgf.parse(sgf);
    Object.assign(S, { root, size, choices: new WeakMap(), index: 0, editing: true, dirty: false });
    resetHistory();
    rebuild();
    S.index = S.route.length - 1;
    refresh();
    const canvas = document.getElementById("board");
    const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
    const empties = [];
    const board = S.frames[S.index].board;
    for (let p = 0; p < board.length; p++) {
      if (board[p] !== 0) continue;
      try { GoRules.play(S.frames[S.index], p); empties.push(p); } catch { /* not a legal point */ }
    }
    const g = Vennor.peekAnalysisSnapshot().geometry;
    const clickEvent = (point) => {
      const d = Vennor.displayPoint(point);
      const rect = canvas.getBoundingClientRect();
      const k = rect.width / g.extent;
      return new MouseEvent("click", {
        bubbles: true, button: 0,
        clientX: rect.left + (g.start + (d % size) * g.gap) * k,
        clientY: rect.top + (g.start + Math.floor(d / size) * g.gap) * k,
      });
    };
    const play = [], playFrame = [], nav = [];
    for (let i = 0; i < 7; i++) {
      await frame();
      const before = S.index;
      const event = clickEvent(empties[(i * 7 + 3) % empties.length]);
      const t0 = performance.now();
      canvas.dispatchEvent(event);
      const t1 = performance.now();
      await frame();
      const t2 = performance.now();
      if (S.index !== before + 1) return { error: document.getElementById("message").textContent };
      play.push(t1 - t0);
      playFrame.push(t2 - t0);
      // Take the new Node out again, so that the record keeps its size for the next click.
      const parent = S.route[before];
      parent.children.pop();
      S.choices.delete(parent);
      rebuild();
      S.index = before;
      refresh();
    }
    // One navigation step, back and forth by the buttons, each after a finished frame.
    for (let i = 0; i < 8; i++) {
      await frame();
      const t = performance.now();
      document.getElementById(i % 2 ? "next" : "back").click();
      nav.push(performance.now() - t);
    }
    const median = (list) => [...list].sort((a, b) => a - b)[Math.floor(list.length / 2)];
    return { nodes: S.route.length, play: median(play), playFrame: median(playFrame), nav: median(nav) };
  }, sgf);
  if (result.error) throw new Error(`${label}: ${result.error}`);
  console.log(`${label}: ${result.nodes} steps on the line; click→redraw ${result.play.toFixed(1)} ms `
    + `(to next frame ${result.playFrame.toFixed(1)} ms); one step back ${result.nav.toFixed(1)} ms`);
  return result;
}

async function main() {
  const server = await serveWeb();
  const browser = await launchChromium();
  try {
    const { page, errors } = await openPage(browser.context, server.url);
    const small = await measure(page, variedGame(), "300 moves + 60 variations");
    // 19,998 moves: the click plays move 19,999, the last Node the record may hold.
    const large = await measure(page, longLine(19998), "19,998-move line");
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("HeapProfiler.collectGarbage");
    const heap = await cdp.send("Runtime.getHeapUsage");
    console.log(`page heap at the limit: ${(heap.usedSize / 2 ** 20).toFixed(1)} MiB used of ${(heap.totalSize / 2 ** 20).toFixed(1)} MiB`);
    console.log(`targets: 300-move click ${small.play < 16 ? "met" : "MISSED"} (< 16 ms), `
      + `limit click ${large.play < 300 ? "met" : "MISSED"} (< 300 ms)`);
    if (errors.length) console.log("page errors:", errors);
  } finally {
    await browser.close();
    await server.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) await main();
