// The turns of a match: an engine's move (genmove, its evaluation, the resignation streak), the wait
// for a human, a human's move checked by an engine, and each move played on the record.
import { RoveMatchCore } from "./core.js";
import { thinkingText, humanTurnText, evaluationText } from "./setup.js";
import { gtp, point as pointOf } from "../analysis/vertex.js";
import { genmoveCommand, playCommand, positionCommands } from "../analysis/commands.js";
import { messageOf } from "../core/errors.js";
import { PLAY_CHANGED, HUMAN_CHANGED, LIMIT_MESSAGE, TWO_PASSES, CHECKING, colorWord } from "./controller-texts.js";
import { opponent, planOf, samePosition } from "./controller-state.js";
import { endGame, failure, halt, startClock, stopClock } from "./controller-end.js";

const NEXT_DELAY = 80;

/** Plays a move of the match on the record (null: a pass) and moves the expectation along. */
function playMove(m, point) {
  m.view.editor.matchPlay(point, m.expected);
  m.passes = point === null ? m.passes + 1 : 0;
  m.added++;
  m.expected = m.view.editor.peekAnalysisSnapshot();
  m.view.refreshRecord();
}

/** The turn after the last move: the human to move is waited for, an engine is asked for its move. */
export async function nextTurn(m, at) {
  if (at !== m.epoch || m.phase !== "playing") return;
  try {
    const snapshot = m.view.editor.peekAnalysisSnapshot();
    if (!samePosition(snapshot, m.expected)) throw new Error(PLAY_CHANGED);
    if (m.added >= m.maxMoves) {
      await halt(m, "paused", LIMIT_MESSAGE);
      return;
    }
    const planned = planOf(m, snapshot);
    if (m.players[planned.turn].human) waitForHuman(m, planned.turn);
    else await engineTurn(m, at, snapshot, planned);
  } catch (e) {
    await failure(m, at, e);
  }
}

function waitForHuman(m, color) {
  m.busy = false;
  m.turn = color;
  m.view.status(humanTurnText(color));
  startClock(m, color);
  m.view.setPhase(m.phase);
}

/** Asks the engine of the side to move for its move and plays it, or ends the game on a resignation. */
async function engineTurn(m, at, snapshot, planned) {
  const color = planned.turn;
  const player = m.players[color];
  m.busy = true;
  m.view.status(thinkingText(color, player));
  const answers = await m.byColor[color].command([
    ...positionCommands(planned.request),
    ...RoveMatchCore.limits(player.seconds, player.visits),
    genmoveCommand(color),
  ]);
  if (at !== m.epoch) return;
  const { move, evaluation } = RoveMatchCore.parseMove(answers[answers.length - 1]);
  if (evaluation) m.view.evaluation(evaluationText(evaluation, color));
  m.counts[color] = RoveMatchCore.streak(m.counts[color], evaluation, color, m.policy.threshold);
  if (m.policy.enabled && m.counts[color] >= m.policy.turns) {
    const percent = String(Number((m.policy.threshold * 100).toFixed(6)));
    await endGame(m, `${opponent(color)}+R`,
      `${player.name}が投了しました（自身の勝率${percent}％以下が${m.counts[color]}回連続）。`);
    return;
  }
  if (move === "resign") {
    await endGame(m, `${opponent(color)}+R`, `${player.name}が投了しました。`);
    return;
  }
  playMove(m, pointOf(move, snapshot.size));
  m.view.log(`${colorWord(color)} ${move}`);
  if (m.passes >= 2) {
    await endGame(m, null, TWO_PASSES);
    return;
  }
  m.setTimer(() => nextTurn(m, at), NEXT_DELAY);
}

/** A board click (or the pane's pass: null) while a human is to move. */
export async function humanMove(m, point) {
  const color = m.turn;
  if (m.phase !== "playing" || m.busy || !color) return;
  const player = m.players[color];
  if (player.seconds > 0 && !m.view.clock.check()) return; // the time-out has ended the game
  stopClock(m);
  m.busy = true;
  m.turn = null;
  m.view.setPhase(m.phase);
  const at = m.epoch;
  try {
    const snapshot = m.view.editor.peekAnalysisSnapshot();
    if (!samePosition(snapshot, m.expected)) throw new Error(HUMAN_CHANGED);
    const planned = planOf(m, snapshot);
    const vertex = gtp(point ?? null, snapshot.size);
    m.view.status(CHECKING);
    const worker = m.workers[0].engine;
    await worker.command([...positionCommands(planned.request), playCommand(color, vertex)]);
    if (at !== m.epoch) return;
    playMove(m, point ?? null);
    m.view.log(`${colorWord(color)} ${vertex}`);
    player.remaining = player.seconds * 1000;
    if (m.passes >= 2) {
      await endGame(m, null, TWO_PASSES);
      return;
    }
    await nextTurn(m, at);
  } catch (e) {
    if (at !== m.epoch) return;
    m.busy = false;
    if (m.workers.some((w) => w.engine.error !== null)) {
      await failure(m, at, e);
      return;
    }
    m.view.status(messageOf(e), true);
    m.turn = color;
    startClock(m, color);
    m.view.setPhase(m.phase);
  }
}
