// How a match stops: the human's clock, every halt (pause, end, failure) with its engines stopped,
// the end of the game with its result, a human's resignation and a human's time-out.
import { messageOf } from "../core/errors.js";
import { FAILED_PREFIX, RESIGNED, colorWord } from "./controller-texts.js";
import { opponent, setPhase } from "./controller-state.js";

export function stopClock(m) {
  const color = m.turn;
  const left = m.view.clock.stop();
  const player = color ? m.players?.[color] : null;
  if (player?.human && player.seconds > 0) player.remaining = left;
}

export function startClock(m, color) {
  const player = m.players[color];
  if (player.human && player.seconds > 0) m.view.clock.start(color, player.remaining);
}

/** Stops the clock, all engines, and lands in `target` with `message`. */
export async function halt(m, target, message, error = false) {
  if (m.phase === "stopping") return;
  stopClock(m);
  m.epoch++;
  m.turn = null;
  setPhase(m, "stopping");
  const list = m.workers;
  m.workers = [];
  m.byColor = {};
  await Promise.all(list.map((w) => w.stop().catch((e) => m.view.log(messageOf(e)))));
  m.busy = false;
  setPhase(m, target, message, error);
}

/** A failure after the engines were started: logged, and the match pauses with it. */
export function failure(m, at, e) {
  if (at !== m.epoch) return undefined;
  const message = messageOf(e);
  m.view.log(message);
  return halt(m, "paused", FAILED_PREFIX + message, true);
}

/** Ends the game with `result` ("B+R", "W+T"; null after two passes) and `message`. */
export async function endGame(m, result, message) {
  stopClock(m);
  m.turn = null;
  try {
    if (result) m.view.editor.matchInfo({ RE: result });
    m.expected = m.view.editor.peekAnalysisSnapshot();
  } catch (e) {
    m.view.log(messageOf(e));
  }
  m.view.refreshRecord();
  m.view.showScore(!result);
  await halt(m, "finished", message);
}

/** The human to move resigns ("投了", after the pane's question). */
export async function resign(m) {
  const color = m.turn;
  if (m.phase !== "playing" || m.busy || !color) return;
  await endGame(m, `${opponent(color)}+R`, RESIGNED);
}

/** The human's clock ran out. */
export function timeout(m, color) {
  if (m.phase !== "playing" || m.turn !== color) return;
  const player = m.players[color];
  if (player) player.remaining = 0;
  m.turn = null;
  endGame(m, `${opponent(color)}+T`, `${colorWord(color)}の時間切れです。`);
}
