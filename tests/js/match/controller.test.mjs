// The match controller against a scripted engine and a small stand-in editor: the resignation
// streak, two passes, the move limit, a pause while the engine thinks, resuming, shared
// engines, a refused human move and the human's time-out.
import { test } from "node:test";
import assert from "node:assert/strict";
import { GoSgf } from "../../../web/core/sgf.js";
import { GoRules } from "../../../web/core/rules.js";
import { createController, TWO_PASSES, RESUME_CHANGED, PAUSED, LIMIT_MESSAGE } from "../../../web/match/controller.js";

/** A stand-in editor holding one line of moves on a 9×9 board. */
function editor(initial = []) {
  const root = GoSgf.parse("(;GM[1]FF[4]SZ[9]KM[6.5])").root;
  const line = [...initial];
  const text = () => {
    const copy = GoSgf.node(structuredClone(root.props));
    let tail = copy;
    for (const [color, value] of line) {
      const node = GoSgf.node({ [color]: [value] });
      tail.children.push(node);
      tail = node;
    }
    return GoSgf.write(copy);
  };
  const snap = () => ({ sgf: text(), size: 9, komi: 6.5, index: line.length, path: line.map(() => 0) });
  let pos = GoRules.position(9);
  return {
    line,
    root,
    analysisSnapshot: snap,
    peekAnalysisSnapshot: snap,
    matchReset() { line.length = 0; },
    matchInfo(info) {
      for (const [key, value] of Object.entries(info)) {
        if (value === "") delete root.props[key];
        else root.props[key] = [String(value)];
      }
    },
    matchPlay(point, expected) {
      if (expected.sgf !== text()) throw new Error("対局中に局面が変更されました。");
      pos = GoRules.position(9);
      for (const [, value] of line) pos = GoRules.play(pos, value === "" ? null : GoRules.coordinate(value, 9, true));
      const color = pos.turn === GoRules.BLACK ? "B" : "W";
      GoRules.play(pos, point);
      line.push([color, point === null ? "" : GoRules.encode(point, 9)]);
    },
  };
}

/**
 * A scripted engine behind the Engine request route: `moves(color, n)` gives the nth answer of a
 * colour as {move, winrate (Black's)}; `refuse(command)` answers "?" to a command; `hold` keeps
 * genmove answers back until released.
 */
function engine({ moves, refuse = () => false } = {}) {
  const slots = {};
  const counts = { B: 0, W: 0 };
  const held = [];
  let hold = false;
  const call = async (action, payload) => {
    const slot = payload.session;
    slots[slot] ??= { out: [], starts: 0, running: false, commands: [] };
    const s = slots[slot];
    if (action === "start") {
      s.starts++;
      s.running = true;
      return { meta: { kind: "katago" }, running: true };
    }
    if (action === "stop") {
      s.running = false;
      return { running: false };
    }
    if (action === "poll") {
      const events = s.out.splice(0).map((line) => ({ type: "gtp", line }));
      return { events, running: s.running };
    }
    if (action === "send") {
      for (const text of payload.commands) {
        const [id, word, ...rest] = text.split(" ");
        s.commands.push(text.slice(id.length + 1));
        const answer = () => {
          if (refuse(text.slice(id.length + 1))) return [`?${id} illegal move`, ""];
          if (word === "name") return [`=${id} KataGo`, ""];
          if (word === "list_commands") return [`=${id} kata-genmove_analyze`, "kata-set-param", "kata-set-rules", "set_position", ""];
          if (word === "kata-genmove_analyze") {
            const color = rest[0];
            const { move, winrate } = moves(color, counts[color]++);
            return [`=${id}`, `info move ${move} visits 5 winrate 0.5 scoreLead 0 order 0 pv ${move} rootInfo visits 5 winrate ${winrate} scoreLead 1.5`,
              `play ${move}`, ""];
          }
          return [`=${id} `, ""];
        };
        const lines = answer();
        if (hold && word === "kata-genmove_analyze") held.push(() => s.out.push(...lines));
        else s.out.push(...lines);
      }
      return { accepted: true };
    }
    throw new Error(action);
  };
  return {
    call,
    slots,
    set hold(on) { hold = on; },
    release() { for (const f of held.splice(0)) f(); },
  };
}

const player = (name, extra = {}) => ({ human: false, name, seconds: 0, visits: 10, config: { exe: "/e", model: `/${name}`, name }, ...extra });
const human = (seconds = 0) => ({ human: true, name: "人間", seconds, remaining: seconds * 1000 });

function setup({ B = player("甲"), W = player("乙"), policy = { enabled: true, threshold: 0.001, turns: 3 }, eng, moves = [], maxMoves } = {}) {
  const ed = editor(moves);
  const shown = { status: "", error: false, phases: [], log: [], evaluation: "" };
  const clock = { running: null, ms: 0, timedOut: false };
  const view = {
    editor: ed,
    setPhase: (phase, message, error) => {
      shown.phases.push(phase);
      if (message !== null && message !== undefined) Object.assign(shown, { status: message, error });
    },
    status: (text, error = false) => Object.assign(shown, { status: text, error }),
    log: (line) => shown.log.push(line),
    evaluation: (text) => { shown.evaluation = text; },
    refreshRecord: () => {},
    showScore: (on) => { shown.score = on; },
    readForm: () => ({ players: { B: { ...B }, W: { ...W } }, rules: "japanese", komi: 6.5, gameName: "", policy }),
    chooseStart: async () => "current",
    clock: {
      start: (color, ms) => Object.assign(clock, { running: color, ms }),
      stop: () => { clock.running = null; return clock.ms; },
      check: () => !clock.timedOut,
    },
    call: eng.call,
    suspendAnalysis: async () => {},
    maxMoves,
  };
  const controller = createController(view);
  return { controller, shown, ed, clock };
}

const until = async (fn, ms = 5000) => {
  const end = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > end) throw new Error("timed out");
    await new Promise((r) => setTimeout(r, 10));
  }
};

// A fixed walk over the board, one point per call, never the same point twice.
const walk = (n) => `${"ABCDEFGHJ"[n % 9]}${1 + Math.floor(n / 9) % 9}`;

test("an engine whose own winning rate stays at the threshold resigns on the third move; a recovery resets the count", async () => {
  // White sees Black at 0.999 (its own 0.001, exactly the threshold) on moves 0, 2, 3, 4, but recovers on move 1.
  const eng = engine({
    moves: (color, n) => (color === "B" ? { move: walk(2 * n), winrate: 0.6 } : { move: walk(2 * n + 1), winrate: n === 1 ? 0.5 : 0.999 }),
  });
  const { controller, shown, ed } = setup({ eng });
  await controller.begin(false);
  await until(() => controller.phase === "finished");
  assert.equal(shown.status, "乙が投了しました（自身の勝率0.1％以下が3回連続）。");
  assert.deepEqual(ed.root.props.RE, ["B+R"]);
  // White moved on its moves 0, 1, 2, 3 and resigned instead of its move 4.
  assert.equal(ed.line.filter(([c]) => c === "W").length, 4);
  assert.match(shown.evaluation, /^黒 99\.9％／1\.5目　白 0\.1％／-1\.5目（白AIの着手前評価）$/);
  assert.equal(eng.slots.white.running, false, "engines stop at the end");
  assert.equal(eng.slots.black.running, false);
});

test("one registration for both colours starts one engine; a pass after a pass ends the game without result", async () => {
  const eng = engine({ moves: () => ({ move: "pass", winrate: 0.5 }) });
  const { controller, shown, ed } = setup({ eng, B: player("同じ"), W: player("同じ"), moves: [["B", "ee"], ["W", ""]] });
  await controller.begin(false);
  await until(() => controller.phase === "finished");
  assert.equal(shown.status, TWO_PASSES);
  assert.equal(shown.score, true);
  assert.equal(ed.root.props.RE, undefined);
  assert.equal(ed.line.length, 3, "one more pass by the first mover ended it");
  assert.deepEqual(Object.keys(eng.slots), ["black"]);
  assert.equal(eng.slots.black.starts, 1);
  const genmove = eng.slots.black.commands.filter((c) => c.startsWith("kata-genmove_analyze"));
  assert.deepEqual(genmove, ["kata-genmove_analyze B 10 rootInfo true"]);
  // The limits of a move: no time limit written out in full, the visits, the engine's clock off.
  const at = eng.slots.black.commands.indexOf("time_settings 0 1 0");
  assert.deepEqual(eng.slots.black.commands.slice(at, at + 4), ["time_settings 0 1 0", "kata-set-param maxVisits 10",
    "kata-set-param maxPlayouts 1000000000", "kata-set-param maxTime 100000000000000000000"]);
});

test("a pause while the engine thinks discards its move; resuming asks again; an edit while paused blocks resuming", async () => {
  const eng = engine({ moves: (color, n) => ({ move: walk(2 * n + (color === "W" ? 1 : 0)), winrate: 0.5 }) });
  const { controller, shown, ed } = setup({ eng, B: human(), W: player("乙") });
  await controller.begin(false);
  await until(() => controller.humanTurn === "B");
  eng.hold = true;
  const move = controller.humanMove(40);
  await until(() => shown.status.includes("思考中"));
  assert.equal(shown.status, "○ 白番 乙 思考中（時間無制限／10訪問）");
  await controller.halt("paused", PAUSED);
  await move;
  eng.release();
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(ed.line.length, 1, "the late answer was dropped");
  eng.hold = false;
  await controller.begin(true);
  await until(() => controller.humanTurn === "B");
  assert.equal(ed.line.length, 2);
  await controller.halt("paused", PAUSED);
  ed.line.pop();
  await controller.begin(true);
  assert.equal(shown.status, RESUME_CHANGED);
  assert.equal(shown.error, true);
  assert.equal(controller.phase, "paused");
});

test("a refused human move keeps the human's turn and time; the time-out ends the game", async () => {
  const eng = engine({
    moves: (color, n) => ({ move: walk(2 * n + 1), winrate: 0.5 }),
    refuse: (command) => command === "play B A1",
  });
  const { controller, shown, ed, clock } = setup({ eng, B: human(30), W: player("乙") });
  await controller.begin(false);
  await until(() => controller.humanTurn === "B");
  assert.deepEqual([clock.running, clock.ms], ["B", 30000]);
  clock.ms = 12000; // time spent thinking
  await controller.humanMove(72); // A1
  assert.equal(shown.status, "play：illegal move");
  assert.equal(shown.error, true);
  assert.equal(controller.humanTurn, "B");
  assert.deepEqual([clock.running, clock.ms], ["B", 12000], "the clock goes on with the time left");
  assert.equal(ed.line.length, 0);
  controller.timeout("B");
  await until(() => controller.phase === "finished");
  assert.equal(shown.status, "黒の時間切れです。");
  assert.deepEqual(ed.root.props.RE, ["W+T"]);
});

test("the move limit pauses the match, counting the moves played before a pause too", async () => {
  const eng = engine({ moves: (color, n) => ({ move: walk(2 * n + (color === "W" ? 1 : 0)), winrate: 0.5 }) });
  const { controller, shown, ed } = setup({ eng, maxMoves: 5 });
  await controller.begin(false);
  await until(() => ed.line.length >= 2);
  await controller.halt("paused", PAUSED);
  const before = ed.line.length;
  await controller.begin(true);
  await until(() => controller.phase === "paused" && shown.status === LIMIT_MESSAGE);
  assert.equal(ed.line.length, 5, `${before} moves before the pause, 5 in all`);
  assert.equal(shown.error, false);
  assert.equal(eng.slots.black.running, false);
});
