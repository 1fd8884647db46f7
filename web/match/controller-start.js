// Starting a match ("対局開始") and resuming a paused one ("再開"): the form and the starting
// position are read, the record gets the match's properties, and the engines the players need start.
import { createWorker } from "./worker.js";
import { matchProperties, setupKey } from "./setup.js";
import { MSG_KOMI } from "../analysis/plan.js";
import { GoSgf } from "../core/sgf.js";
import { hasRecord } from "../formats/record-export.js";
import { messageOf } from "../core/errors.js";
import { RESUME_CHANGED, STARTING_MESSAGE } from "./controller-texts.js";
import { platformText } from "../editor/platform-texts.js";
import { isLocked, lastIsPass, planOf, samePosition, setPhase } from "./controller-state.js";
import { failure } from "./controller-end.js";
import { nextTurn } from "./controller-turns.js";

/** "対局開始" (resume false) and "再開" (resume true). */
export async function begin(m, resume) {
  if (isLocked(m) || m.choosingStart) return;
  if (m.view.phone) {
    m.view.status(platformText("phoneMatch"), true);
    return;
  }
  try {
    const snapshot = m.view.editor.analysisSnapshot();
    if (resume) {
      if (m.phase !== "paused" || !m.players) return;
      if (!samePosition(snapshot, m.expected)) throw new Error(RESUME_CHANGED);
    } else {
      const match = m.view.readForm();
      const start = hasRecord(GoSgf.parse(snapshot.sgf).root) ? await chooseStart(m) : snapshot;
      if (!start) return;
      setUpMatch(m, match, start);
    }
  } catch (e) {
    m.view.status(messageOf(e), true);
    return;
  }
  await startEngines(m);
}

/** On a record that has moves, asks where the match starts: the snapshot to start from, or null. */
async function chooseStart(m) {
  m.choosingStart = true;
  try {
    const answer = await m.view.chooseStart();
    if (answer !== "clear" && answer !== "current") return null;
    if (answer === "clear") m.view.editor.matchReset();
  } finally {
    m.choosingStart = false;
  }
  return m.view.editor.analysisSnapshot();
}

/** A new match from `snapshot`: the record gets the match's properties, the counts start over. */
function setUpMatch(m, match, snapshot) {
  m.rules = match.rules;
  planOf(m, snapshot);
  if (!(Math.abs(match.komi) <= 400)) throw new Error(MSG_KOMI);
  const name = GoSgf.parse(snapshot.sgf).root.props.GN?.[0] ?? "";
  m.view.editor.matchInfo(matchProperties(match, name));
  const start = m.view.editor.peekAnalysisSnapshot();
  m.players = match.players;
  m.policy = match.policy;
  m.counts = { B: 0, W: 0 };
  m.passes = lastIsPass(m, start) ? 1 : 0;
  m.added = 0;
  m.expected = start;
  m.view.evaluation("");
  m.view.refreshRecord();
}

/** Starts the engines the players need (one per engine setting, shared by both colours) and plays. */
async function startEngines(m) {
  m.epoch++;
  const at = m.epoch;
  m.busy = true;
  m.turn = null;
  m.view.showScore(false);
  setPhase(m, "starting", STARTING_MESSAGE);
  try {
    await m.view.suspendAnalysis();
    if (at !== m.epoch) return;
    for (const color of ["B", "W"]) {
      const player = m.players[color];
      if (player.human) continue;
      const key = setupKey(player.config);
      let worker = m.workers.find((w) => w.key === key);
      if (!worker) {
        const created = createWorker(color === "B" ? "black" : "white", { call: m.view.call, log: m.view.log, timers: m.view.timers });
        worker = { key, engine: created, stop: () => created.stop() };
        m.workers.push(worker);
        await created.start({ ...player.config, name: player.config.name ?? player.name });
        if (at !== m.epoch) return;
      }
      m.byColor[color] = worker.engine;
    }
    setPhase(m, "playing");
    await nextTurn(m, at);
  } catch (e) {
    await failure(m, at, e);
  }
}
