// The state of one match, shared by the controller's parts (start, turns, end): the phase, the epoch
// that guards every wait, the engines in use, the players and the position the match expects next.
import { plan } from "../analysis/plan.js";

const MAX_ADDED = 2000;

/** A fresh match state over the pane's `view` (see createController). */
export function createState(view) {
  return {
    view,
    setTimer: view.timers?.setTimeout ?? ((fn, ms) => setTimeout(fn, ms)),
    maxMoves: view.maxMoves ?? MAX_ADDED,
    phase: "idle", epoch: 0, workers: [], byColor: {}, players: null, rules: "japanese", expected: null,
    busy: false, passes: 0, added: 0, counts: { B: 0, W: 0 }, policy: null, choosingStart: false, turn: null,
  };
}

export const opponent = (color) => (color === "B" ? "W" : "B");

/** Whether the match holds the board: engines starting, a game going on, or a halt under way. */
export const isLocked = (m) => m.phase === "starting" || m.phase === "playing" || m.phase === "stopping";

export function setPhase(m, phase, message = null, error = false) {
  m.phase = phase;
  m.view.setPhase(phase, message, error);
}

/** Whether two snapshots show the same position: record text, index and path. */
export function samePosition(a, b) {
  if (!a || !b || a.sgf !== b.sgf || a.index !== b.index) return false;
  const p = a.path ?? [];
  const q = b.path ?? [];
  return p.length === q.length && p.every((v, i) => v === q[i]);
}

/** The one-position plan of a snapshot: its side to move and the query that recreates it. */
export function planOf(m, snapshot) {
  const [planned] = plan(snapshot, m.rules, 100);
  return planned;
}

export function lastIsPass(m, snapshot) {
  const { moves } = planOf(m, snapshot).request;
  return moves.length > 0 && moves[moves.length - 1][1] === "pass";
}

/** A new record: everything back to the start. */
export function resetState(m) {
  m.view.clock.stop();
  m.epoch++;
  m.players = null;
  m.expected = null;
  m.counts = { B: 0, W: 0 };
  m.passes = 0;
  m.added = 0;
  m.busy = false;
  m.turn = null;
  m.phase = "idle";
}
