// The window's whole-line analysis on KataGo's analysis engine: starts it from the running
// registration, runs the plan as one query and stores each finished position as it arrives. When
// the analysis engine cannot start, the caller's GTP road takes over with a one-line note.
import { RoveAnalysis } from "./records.js";
import { storeResult } from "./control-results.js";
import { S, addLog, emit, isRemote, markFinished, rawCall } from "./control-state.js";
import { createEngineRun, VISIT_CHOICES } from "./engine-run.js";
import { render, showStatus } from "./control-ui.js";

export { VISIT_CHOICES };

const run = createEngineRun({ call: rawCall, log: (line) => addLog(line) });

/** Whether a whole-line analysis may go to the analysis engine (the desktop, a KataGo registration). */
export const batchPossible = () => !isRemote() && Boolean(S.registration?.exe);

/** Stops the analysis engine (the analysis slot's engine stopped or changed). */
export function stopBatchEngine() {
  if (run.running) run.stop();
}

// Results are drawn at most every DRAW_MS, the ones a poll brings together once: each redraw of
// the graph and the ranking takes the page's time from the engine's searches on the same cores,
// and on a fast engine dozens of positions finish every second.
const DRAW_MS = 250;
let lastDraw = 0;
let drawTimer = null;
function drawSoon() {
  if (drawTimer !== null) return;
  drawTimer = setTimeout(() => {
    drawTimer = null;
    lastDraw = Date.now();
    emit("result");
  }, Math.max(0, lastDraw + DRAW_MS - Date.now()));
}

function storeTurn(active, step, line) {
  const size = active.snapshot.size;
  const item = {
    index: step.index, move: step.move, turn: step.turn, reset: step.reset,
    result: RoveAnalysis.normalizedResult(line, size), queryId: line.id, seconds: active.seconds,
    time: new Date().toISOString(),
  };
  if (active.visits) item.visits = active.visits;
  markFinished(storeResult(active.snapshot, item) ?? undefined);
  S.unsaved = true;
  active.done += 1;
  active.visitsReached.push(line.rootInfo.visits);
  drawSoon();
}

const median = (list) => {
  const sorted = list.slice().sort((a, b) => a - b);
  return sorted.length ? sorted[Math.floor(sorted.length / 2)] : 0;
};

function finished(active, message, error) {
  if (S.active !== active) return;
  if (S.progress) S.progress.state = error ? "interrupted" : "done";
  showStatus(message, error);
  S.active = null;
  render();
  emit("state");
}

/**
 * Runs `active` (a whole-line analysis the controller set up) on the analysis engine. Calls
 * `fallback(reason)` instead when the engine cannot start, so that the GTP road takes over.
 */
export async function runBatch(active, fallback) {
  const ready = await run.ensure(S.registration);
  if (S.active !== active) return;
  if (!ready.ok) {
    addLog(`解析エンジン（analysis）を使えないため、GTPで解析します：${ready.reason}`);
    showStatus(`GTPで解析します（解析エンジンを起動できません：${ready.reason}）`);
    fallback(ready.reason);
    return;
  }
  active.done = 0;
  active.visitsReached = [];
  active.batch = run.analyse(active.plan, { seconds: active.visits ? null : active.seconds, visits: active.visits ?? null,
    pvLength: active.pvLength }, {
    result: (step, line) => storeTurn(active, step, line),
    warning: (text) => {
      addLog("注意：" + text);
      showStatus("KataGoの注意：" + text);
    },
    done: ({ answered }) => {
      const elapsed = ((Date.now() - active.started) / 1000).toFixed(1);
      addLog(`解析エンジン：${answered}局面、探索数の中央値 ${median(active.visitsReached)}`);
      finished(active, `解析完了：${active.plan.length} ／ ${elapsed}秒。結果を保存できます。`);
    },
    failed: (message) => finished(active, "解析エラー：" + message, true),
  });
}
