// The match itself: starting and resuming, the turns of engines and humans, the resignation streak,
// the end of the game and every halt. It works on the open record through the editor's bridge
// (`view.editor`) and on the engines through match workers; the pane gives it a `view` for everything it
// shows. Every wait is guarded by the epoch: a halt or a new record makes a late answer do nothing.
import { RoveMatchCore } from "./core.js";
import { createWorker } from "./worker.js";
import { matchProperties, setupKey, thinkingText, humanTurnText, evaluationText } from "./setup.js";
import { gtp, point as pointOf } from "../analysis/vertex.js";
import { MSG_KOMI, plan } from "../analysis/plan.js";
import { genmoveCommand, playCommand, positionCommands } from "../analysis/commands.js";
import { GoSgf } from "../core/sgf.js";
import { hasRecord } from "../formats/record-export.js";
import { messageOf } from "../core/errors.js";

export const PHONE_MESSAGE = "対局はWindows版またはPCのローカル起動で利用してください。";
export const STARTING_MESSAGE =
  "対局用KataGoを起動しています。解析用とは別のエンジンを使用します。初回はチューニングに時間がかかる場合があります。";
export const RESUME_CHANGED = "中断後に局面が変わりました。「対局開始」で始め直してください。";
export const PLAY_CHANGED = "対局中に局面が変わりました。";
export const HUMAN_CHANGED = "局面が変更されました。";
export const LIMIT_MESSAGE = "2000手に達したため中断しました。";
export const TWO_PASSES = "２回連続のパスで終局しました。勝敗判定で死に石・セキを指定してください。";
export const FAILED_PREFIX = "対局を中断しました：";
export const CHECKING = "着手を確認しています…";
export const PAUSED = "中断しました。同じ局面から再開できます。";
export const ENDED = "対局を終了しました。棋譜を保存できます。";
export const RESIGNED = "投了により終局しました。";
const MAX_ADDED = 2000;
const NEXT_DELAY = 80;

const opponent = (color) => (color === "B" ? "W" : "B");
const colorWord = (color) => (color === "B" ? "黒" : "白");

/** Whether two snapshots show the same position: record text, index and path. */
export function samePosition(a, b) {
  if (!a || !b || a.sgf !== b.sgf || a.index !== b.index) return false;
  const p = a.path ?? [];
  const q = b.path ?? [];
  return p.length === q.length && p.every((v, i) => v === q[i]);
}

/**
 * The controller. view: editor (the editor's bridge object), phone (true on a phone page, where
 * matches are not offered), setPhase(phase, message, error) after every phase change, status(text,
 * error), log(line), evaluation(text), refreshRecord(), showScore(shown), readForm() → the checked
 * match (or throws), chooseStart() → "clear" | "current" | "cancel", clock {start(color, ms), stop()
 * → ms left, check() → false once timed out}, call(action, payload) (the engine request route),
 * suspendAnalysis(), timers and maxMoves (tests only: timer functions, the move limit).
 */
export function createController(view) {
  const setTimer = view.timers?.setTimeout ?? ((fn, ms) => setTimeout(fn, ms));
  const maxMoves = view.maxMoves ?? MAX_ADDED;
  const s = {
    phase: "idle", epoch: 0, workers: [], byColor: {}, players: null, rules: "japanese", expected: null,
    busy: false, passes: 0, added: 0, counts: { B: 0, W: 0 }, policy: null, choosingStart: false, turn: null,
  };

  const locked = () => s.phase === "starting" || s.phase === "playing" || s.phase === "stopping";

  function setPhase(phase, message = null, error = false) {
    s.phase = phase;
    view.setPhase(phase, message, error);
  }

  const bridge = () => view.editor;

  /** The one-position plan of a snapshot: its side to move and the query that recreates it. */
  function planOf(snapshot) {
    const [planned] = plan(snapshot, s.rules, 100);
    return planned;
  }

  function lastIsPass(snapshot) {
    const { moves } = planOf(snapshot).request;
    return moves.length > 0 && moves[moves.length - 1][1] === "pass";
  }

  /** Stops the clock, all engines, and lands in `target` with `message`. */
  async function halt(target, message, error = false) {
    if (s.phase === "stopping") return;
    stopClock();
    s.epoch++;
    s.turn = null;
    setPhase("stopping");
    const list = s.workers;
    s.workers = [];
    s.byColor = {};
    await Promise.all(list.map((w) => w.stop().catch((e) => view.log(messageOf(e)))));
    s.busy = false;
    setPhase(target, message, error);
  }

  /** A failure after the engines were started: logged, and the match pauses with it. */
  function failure(at, e) {
    if (at !== s.epoch) return undefined;
    const message = messageOf(e);
    view.log(message);
    return halt("paused", FAILED_PREFIX + message, true);
  }

  function stopClock() {
    const color = s.turn;
    const left = view.clock.stop();
    const player = color ? s.players?.[color] : null;
    if (player?.human && player.seconds > 0) player.remaining = left;
  }

  function startClock(color) {
    const player = s.players[color];
    if (player.human && player.seconds > 0) view.clock.start(color, player.remaining);
  }

  /** Ends the game with `result` ("B+R", "W+T"; null after two passes) and `message`. */
  async function endGame(result, message) {
    stopClock();
    s.turn = null;
    try {
      if (result) bridge().matchInfo({ RE: result });
      s.expected = bridge().peekAnalysisSnapshot();
    } catch (e) {
      view.log(messageOf(e));
    }
    view.refreshRecord();
    view.showScore(!result);
    await halt("finished", message);
  }

  /** Plays a move of the match on the record (null: a pass) and moves the expectation along. */
  function playMove(point) {
    bridge().matchPlay(point, s.expected);
    s.passes = point === null ? s.passes + 1 : 0;
    s.added++;
    s.expected = bridge().peekAnalysisSnapshot();
    view.refreshRecord();
  }

  async function nextTurn(at) {
    if (at !== s.epoch || s.phase !== "playing") return;
    try {
      const snapshot = bridge().peekAnalysisSnapshot();
      if (!samePosition(snapshot, s.expected)) throw new Error(PLAY_CHANGED);
      if (s.added >= maxMoves) {
        await halt("paused", LIMIT_MESSAGE);
        return;
      }
      const planned = planOf(snapshot);
      const color = planned.turn;
      const player = s.players[color];
      if (player.human) {
        s.busy = false;
        s.turn = color;
        view.status(humanTurnText(color));
        startClock(color);
        view.setPhase(s.phase);
        return;
      }
      s.busy = true;
      view.status(thinkingText(color, player));
      const worker = s.byColor[color];
      const answers = await worker.command([
        ...positionCommands(planned.request),
        ...RoveMatchCore.limits(player.seconds, player.visits),
        genmoveCommand(color),
      ]);
      if (at !== s.epoch) return;
      const { move, evaluation } = RoveMatchCore.parseMove(answers[answers.length - 1]);
      if (evaluation) view.evaluation(evaluationText(evaluation, color));
      s.counts[color] = RoveMatchCore.streak(s.counts[color], evaluation, color, s.policy.threshold);
      if (s.policy.enabled && s.counts[color] >= s.policy.turns) {
        const percent = String(Number((s.policy.threshold * 100).toFixed(6)));
        await endGame(`${opponent(color)}+R`,
          `${player.name}が投了しました（自身の勝率${percent}％以下が${s.counts[color]}回連続）。`);
        return;
      }
      if (move === "resign") {
        await endGame(`${opponent(color)}+R`, `${player.name}が投了しました。`);
        return;
      }
      playMove(pointOf(move, snapshot.size));
      view.log(`${colorWord(color)} ${move}`);
      if (s.passes >= 2) {
        await endGame(null, TWO_PASSES);
        return;
      }
      setTimer(() => nextTurn(at), NEXT_DELAY);
    } catch (e) {
      await failure(at, e);
    }
  }

  /** "対局開始" (resume false) and "再開" (resume true). */
  async function begin(resume) {
    if (locked() || s.choosingStart) return;
    if (view.phone) {
      view.status(PHONE_MESSAGE, true);
      return;
    }
    try {
      let snapshot = bridge().analysisSnapshot();
      if (resume) {
        if (s.phase !== "paused" || !s.players) return;
        if (!samePosition(snapshot, s.expected)) throw new Error(RESUME_CHANGED);
      } else {
        const match = view.readForm();
        const { root } = GoSgf.parse(snapshot.sgf);
        if (hasRecord(root)) {
          s.choosingStart = true;
          try {
            const answer = await view.chooseStart();
            if (answer !== "clear" && answer !== "current") return;
            if (answer === "clear") bridge().matchReset();
          } finally {
            s.choosingStart = false;
          }
          snapshot = bridge().analysisSnapshot();
        }
        s.rules = match.rules;
        planOf(snapshot);
        if (!(Math.abs(match.komi) <= 400)) throw new Error(MSG_KOMI);
        const name = GoSgf.parse(snapshot.sgf).root.props.GN?.[0] ?? "";
        bridge().matchInfo(matchProperties(match, name));
        snapshot = bridge().peekAnalysisSnapshot();
        s.players = match.players;
        s.policy = match.policy;
        s.counts = { B: 0, W: 0 };
        s.passes = lastIsPass(snapshot) ? 1 : 0;
        s.added = 0;
        s.expected = snapshot;
        view.evaluation("");
        view.refreshRecord();
      }
    } catch (e) {
      view.status(messageOf(e), true);
      return;
    }
    s.epoch++;
    const at = s.epoch;
    s.busy = true;
    s.turn = null;
    view.showScore(false);
    setPhase("starting", STARTING_MESSAGE);
    try {
      await view.suspendAnalysis();
      if (at !== s.epoch) return;
      for (const color of ["B", "W"]) {
        const player = s.players[color];
        if (player.human) continue;
        const key = setupKey(player.config);
        let worker = s.workers.find((w) => w.key === key);
        if (!worker) {
          const created = createWorker(color === "B" ? "black" : "white", { call: view.call, log: view.log, timers: view.timers });
          worker = { key, engine: created, stop: () => created.stop() };
          s.workers.push(worker);
          await created.start({ ...player.config, name: player.config.name ?? player.name });
          if (at !== s.epoch) return;
        }
        s.byColor[color] = worker.engine;
      }
      setPhase("playing");
      await nextTurn(at);
    } catch (e) {
      await failure(at, e);
    }
  }

  /** A board click (or the pane's pass: null) while a human is to move. */
  async function humanMove(point) {
    const color = s.turn;
    if (s.phase !== "playing" || s.busy || !color) return;
    const player = s.players[color];
    if (player.seconds > 0 && !view.clock.check()) return; // the time-out has ended the game
    stopClock();
    s.busy = true;
    s.turn = null;
    view.setPhase(s.phase);
    const at = s.epoch;
    try {
      const snapshot = bridge().peekAnalysisSnapshot();
      if (!samePosition(snapshot, s.expected)) throw new Error(HUMAN_CHANGED);
      const planned = planOf(snapshot);
      const vertex = gtp(point ?? null, snapshot.size);
      view.status(CHECKING);
      const worker = s.workers[0].engine;
      await worker.command([...positionCommands(planned.request), playCommand(color, vertex)]);
      if (at !== s.epoch) return;
      playMove(point ?? null);
      view.log(`${colorWord(color)} ${vertex}`);
      player.remaining = player.seconds * 1000;
      if (s.passes >= 2) {
        await endGame(null, TWO_PASSES);
        return;
      }
      await nextTurn(at);
    } catch (e) {
      if (at !== s.epoch) return;
      s.busy = false;
      if (s.workers.some((w) => w.engine.error !== null)) {
        await failure(at, e);
        return;
      }
      view.status(messageOf(e), true);
      s.turn = color;
      startClock(color);
      view.setPhase(s.phase);
    }
  }

  /** The human to move resigns ("投了", after the pane's question). */
  async function resign() {
    const color = s.turn;
    if (s.phase !== "playing" || s.busy || !color) return;
    await endGame(`${opponent(color)}+R`, RESIGNED);
  }

  /** The human's clock ran out. */
  function timeout(color) {
    if (s.phase !== "playing" || s.turn !== color) return;
    const player = s.players[color];
    if (player) player.remaining = 0;
    s.turn = null;
    endGame(`${opponent(color)}+T`, `${colorWord(color)}の時間切れです。`);
  }

  /** A new record: everything back to the start. */
  function reset() {
    view.clock.stop();
    s.epoch++;
    s.players = null;
    s.expected = null;
    s.counts = { B: 0, W: 0 };
    s.passes = 0;
    s.added = 0;
    s.busy = false;
    s.turn = null;
    s.phase = "idle";
  }

  return {
    begin,
    humanMove,
    resign,
    timeout,
    halt,
    reset,
    setPhase,
    get locked() { return locked(); },
    get phase() { return s.phase; },
    get choosingStart() { return s.choosingStart; },
    /** The colour of the human to move, or null. */
    get humanTurn() { return s.phase === "playing" && !s.busy ? s.turn : null; },
    /** Diagnostics for tests: engine slots in use. */
    get slots() { return s.workers.map((w) => w.engine.slot); },
  };
}
