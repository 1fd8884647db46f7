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

// (3) Match play in the real desktop window with the test engine (a human against the engine on
// 19×19): from the engine's answer arriving in the page to the stone drawn, and from a click on the
// board to the host having written the move check to the engine. Target: < 20 ms each.
await matchTimings();

async function matchTimings() {
  const { startDesktop } = await import("../tests/support/desktop.mjs");
  const { testRegistration, offer, loadRecord, waitPhase } = await import("../tests/desktop/match-tools.mjs");
  let d;
  try {
    d = await startDesktop();
  } catch (error) {
    console.log(`match play in the desktop window: skipped (${error.message.split("\n")[0]})`);
    return;
  }
  try {
    const engine = testRegistration("bench", "genmove-lines=1");
    await loadRecord(d, "(;GM[1]FF[4]SZ[19]KM[6.5])");
    await offer(d, engine, [engine]);
    // The engine requests go through a stand-in route that notes when answers arrive and commands leave.
    await d.eval(`
      const marks = globalThis.__matchBench = { answers: [], sends: [] };
      globalThis.RoveAnalysisControl.rawCall = async (action, payload) => {
        const reply = await window.zelvoHost.invoke("engine_call", { action, payload });
        const now = performance.now();
        if (action === "poll" && reply?.events?.some((e) => e.type === "gtp" && /^play /.test(e.line ?? ""))) marks.answers.push(now);
        if (action === "send" && payload.commands.some((c) => / play B /.test(c))) marks.sends.push(now);
        return reply;
      };
      marks.drawn = [];
      window.addEventListener("rove-position-change", () => marks.drawn.push(performance.now()));
      return true`);
    await d.eval(`document.getElementById("match-start").click(); return true`);
    await waitPhase(d, "playing", 30000, `document.getElementById("match-status").textContent.includes("あなたの手番")`);
    const rounds = 60;
    const result = await d.eval(`
      const marks = globalThis.__matchBench;
      const board = document.getElementById("board");
      const wait = async (test) => { for (let i = 0; i < 400 && !test(); i++) await new Promise((r) => setTimeout(r, 25)); return test(); };
      const clicks = [];
      const drawn = [];
      for (let i = 0; i < ${rounds}; i++) {
        const snap = Vennor.peekAnalysisSnapshot();
        const frame = board.getBoundingClientRect();
        const k = frame.width / snap.geometry.extent;
        // The first free point of a fixed walk over the board.
        const sgf = snap.sgf;
        let point = -1;
        for (let j = 0; j < 361; j++) {
          const p = (j * 47 + i * 13) % 361;
          const code = "abcdefghijklmnopqrs"[p % 19] + "abcdefghijklmnopqrs"[Math.floor(p / 19)];
          if (!sgf.includes("[" + code + "]")) { point = p; break; }
        }
        const shown = Vennor.displayPoint(point);
        const x = frame.left + (snap.geometry.start + (shown % 19) * snap.geometry.gap) * k;
        const y = frame.top + (snap.geometry.start + Math.floor(shown / 19) * snap.geometry.gap) * k;
        const sends = marks.sends.length;
        const t0 = performance.now();
        board.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0 }));
        if (!(await wait(() => marks.sends.length > sends))) break;
        clicks.push(marks.sends[sends] - t0);
        const answers = marks.answers.length;
        const index = snap.index;
        if (!(await wait(() => marks.answers.length > answers && Vennor.peekAnalysisSnapshot().index === index + 2
          && !document.getElementById("match-pass").disabled))) break;
        const answered = marks.answers[answers];
        const after = marks.drawn.find((t) => t >= answered);
        if (after !== undefined) drawn.push(after - answered);
      }
      return { clicks, drawn };`);
    const line = (values) => {
      const sorted = values.slice().sort((a, b) => a - b);
      const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))].toFixed(1);
      return `min ${sorted[0].toFixed(1)} ms, median ${at(0.5)} ms, p95 ${at(0.95)} ms, max ${sorted[sorted.length - 1].toFixed(1)} ms (${values.length} moves)`;
    };
    const load = (await import("node:os")).loadavg()[0].toFixed(1);
    console.log(`match timings taken at a load average of ${load} on ${(await import("node:os")).cpus().length} cores`);
    if (result.drawn.length) console.log(`match, 19x19: engine answer received to stone drawn: ${line(result.drawn)} (target < 20 ms)`);
    if (result.clicks.length) console.log(`match, 19x19: human click to the move check written to the engine: ${line(result.clicks)} (target < 20 ms)`);
  } finally {
    await d.stop();
  }
}
