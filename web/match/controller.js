// The match itself: starting and resuming, the turns of engines and humans, the resignation streak,
// the end of the game and every halt. It works on the open record through the editor's bridge
// (`view.editor`) and on the engines through match workers; the pane gives it a `view` for everything it
// shows. Every wait is guarded by the epoch: a halt or a new record makes a late answer do nothing.
// The parts work on one match state (controller-state.js): starting in controller-start.js, the turns
// in controller-turns.js, halts and the game's end in controller-end.js.
import { createState, isLocked, resetState, setPhase } from "./controller-state.js";
import { begin } from "./controller-start.js";
import { humanMove } from "./controller-turns.js";
import { halt, resign, timeout } from "./controller-end.js";

export {
  STARTING_MESSAGE, RESUME_CHANGED, PLAY_CHANGED, HUMAN_CHANGED, LIMIT_MESSAGE, TWO_PASSES,
  FAILED_PREFIX, CHECKING, PAUSED, ENDED, RESIGNED,
} from "./controller-texts.js";
export { samePosition } from "./controller-state.js";

/**
 * The controller. view: editor (the editor's bridge object), phone (true on a phone page, where
 * matches are not offered), setPhase(phase, message, error) after every phase change, status(text,
 * error), log(line), evaluation(text), refreshRecord(), showScore(shown), readForm() → the checked
 * match (or throws), chooseStart() → "clear" | "current" | "cancel", clock {start(color, ms), stop()
 * → ms left, check() → false once timed out}, call(action, payload) (the engine request route),
 * suspendAnalysis(), timers and maxMoves (tests only: timer functions, the move limit).
 */
export function createController(view) {
  const m = createState(view);
  return {
    begin: (resume) => begin(m, resume),
    humanMove: (point) => humanMove(m, point),
    resign: () => resign(m),
    timeout: (color) => timeout(m, color),
    halt: (target, message, error = false) => halt(m, target, message, error),
    reset: () => resetState(m),
    setPhase: (phase, message = null, error = false) => setPhase(m, phase, message, error),
    get locked() { return isLocked(m); },
    get phase() { return m.phase; },
    get choosingStart() { return m.choosingStart; },
    /** The colour of the human to move, or null. */
    get humanTurn() { return m.phase === "playing" && !m.busy ? m.turn : null; },
    /** Diagnostics for tests: engine slots in use. */
    get slots() { return m.workers.map((w) => w.engine.slot); },
  };
}
