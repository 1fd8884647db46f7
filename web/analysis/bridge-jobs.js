// The bridge's analysis face: queries in the shape of KataGo's JSON analysis queries run one after
// another as jobs, each answered by result events in the shape of its JSON results. A job sets up
// the position, streams kata-analyze until it is stopped (by time, by "terminate", by a reset) and
// ends with its latest report. Works on the bridge's state (bridge.js).
import { ANALYSIS_REQUIRED, HANDSHAKE, STOP, analyzeCommand, missingCommands, positionCommands } from "./commands.js";
import { parseInfo } from "./info-line.js";
import { normalizedResult } from "./results.js";
import { messageOf } from "../core/errors.js";
import { sendCommands } from "./bridge-commands.js";

export const MSG_NOT_KATAGO = "対応するKataGo GTPが必要です。不足する命令：";
export const MSG_UNSUPPORTED = "未対応のGTP操作です：";
export const MSG_NO_ANALYSIS = "このエンジンの解析には未対応です。";
export const MSG_ANALYSIS_STOPPED = "解析を停止しました";
export const MSG_NO_RESULT = "解析結果を取得できませんでした。１局面の時間を長くしてください。";
export const MSG_BAD_REPORTS = "エンジンの解析結果が不正です：";
export const MSG_BAD_REPORT_LOG = "不正な値の解析報告を読み飛ばしました（この起動では以後記録しません）：";

// How much of a refused report line the log keeps.
const LOGGED_LINE = 300;

// A timed analysis that has not reported when its time is up waits for its first report, but
// not longer than this after the time was up.
const FIRST_REPORT_GRACE = 10000;

function queueEvent(b, data) {
  b.events.push({ type: "result", data });
}

/** Stops a job's analysis once: the engine ends the stream, which settles kata-analyze. */
function interrupt(b, job) {
  if (job.stopping) return;
  job.stopping = true;
  if (job.timer !== null) b.clearTimer(job.timer);
  job.timer = null;
  const at = b.epoch;
  sendCommands(b, [STOP]).catch((e) => {
    if (b.current === job && at === b.epoch) queueEvent(b, { id: job.query.id, error: messageOf(e), isDuringSearch: false });
  });
}

/**
 * Queues a job's final result once: its latest report, or why there is none. Done as soon as the
 * stream's end is read, so that the result leaves with the same poll.
 */
export function finishStream(b, job) {
  if (job.finished) return;
  job.finished = true;
  if (job.last) queueEvent(b, { ...job.last, isDuringSearch: false });
  else if (job.cancelled) queueEvent(b, { id: job.query.id, error: MSG_ANALYSIS_STOPPED, isDuringSearch: false });
  // Every report was refused: this position fails alone (`invalid`), the engine itself answered.
  else if (job.bad !== null) queueEvent(b, { id: job.query.id, error: MSG_BAD_REPORTS + job.bad, isDuringSearch: false, invalid: true });
  else queueEvent(b, { id: job.query.id, error: MSG_NO_RESULT, isDuringSearch: false });
}

/** The engine accepted kata-analyze: a cancelled job stops at once, a timed one gets its timer. */
export function startStream(b, job) {
  job.started = true;
  if (job.cancelled) return interrupt(b, job);
  const maxTime = job.query.overrideSettings && job.query.overrideSettings.maxTime;
  if (typeof maxTime === "number" && Number.isFinite(maxTime) && maxTime < 1e10) {
    job.timer = b.setTimer(() => timeUp(b, job), Math.max(100, maxTime * 1000));
  }
}

function timeUp(b, job) {
  job.timer = null;
  if (job.last) return interrupt(b, job);
  // No report yet: stop on the first one, or after the grace period without any.
  job.stopOnReport = true;
  job.timer = b.setTimer(() => {
    job.timer = null;
    interrupt(b, job);
  }, FIRST_REPORT_GRACE);
}

/** Why a report cannot be stored (a value out of range, a vertex off the board), or null. */
function reportProblem(report, size) {
  try {
    normalizedResult(report, size);
    return null;
  } catch (e) {
    return messageOf(e);
  }
}

/**
 * An "info" or "rootInfo" line of a job's stream: its latest report, queued as an event. A report
 * with a bad value is dropped (the first one of an engine run is logged) and the analysis goes on.
 */
export function streamReport(b, job, line) {
  const parsed = parseInfo(line, job.query.analysisPVLen === undefined ? 30 : job.query.analysisPVLen);
  if (!parsed) return;
  const report = { id: job.query.id, rootInfo: parsed.rootInfo, moveInfos: parsed.moveInfos, isDuringSearch: true };
  const problem = reportProblem(report, job.query.boardXSize);
  if (problem === null) {
    job.last = report;
    queueEvent(b, report);
  } else {
    job.bad = problem;
    if (b.badLogged !== b.epoch) {
      b.badLogged = b.epoch;
      b.events.push({ type: "log", message: MSG_BAD_REPORT_LOG + problem + " ／ " + line.slice(0, LOGGED_LINE) });
    }
  }
  if (job.stopOnReport) interrupt(b, job);
}

/** "query_version": the handshake, answered with the engine's name, version and commands. */
async function queryVersion(b, query, at) {
  const answers = await sendCommands(b, HANDSHAKE);
  if (at !== b.epoch) return;
  const names = answers[3].split(/\s+/).filter((s) => s !== "");
  const missing = missingCommands(answers[3], ANALYSIS_REQUIRED);
  if (answers[0].trim() !== "2" || (b.kind === "katago" && missing.length > 0)) {
    throw new Error(MSG_NOT_KATAGO + missing.join("、"));
  }
  queueEvent(b, { id: query.id, version: answers[2], name: answers[1], supportsAnalysis: b.kind === "katago" && missing.length === 0,
    protocol: "GTP", commands: names });
}

/** An analysis query: the position, then kata-analyze streamed until it is stopped. */
async function analyse(b, job, at) {
  const query = job.query;
  if (query.action !== undefined && query.action !== null) throw new Error(MSG_UNSUPPORTED + query.action);
  if (b.kind !== "katago") throw new Error(MSG_NO_ANALYSIS);
  b.current = job;
  const setup = positionCommands(query);
  const analyze = analyzeCommand(query);
  await sendCommands(b, setup);
  if (at !== b.epoch || job.cancelled) return;
  await sendCommands(b, [analyze], job);
  if (at !== b.epoch) return;
  finishStream(b, job);
}

async function runJob(b, job, at) {
  const query = job.query;
  try {
    if (at !== b.epoch || job.cancelled) return;
    if (query.action === "query_version") await queryVersion(b, query, at);
    else await analyse(b, job, at);
  } catch (e) {
    if (at === b.epoch) queueEvent(b, { id: query.id, error: messageOf(e), isDuringSearch: false });
  } finally {
    if (job.timer !== null) b.clearTimer(job.timer);
    job.timer = null;
    b.jobs.delete(job);
    if (b.current === job) b.current = null;
  }
}

/** A query sent to the bridge: "terminate"/"terminate_all" cancel jobs, anything else queues one. */
export function sendQuery(b, query) {
  const q = query !== null && typeof query === "object" ? query : {};
  if (q.action === "terminate" || q.action === "terminate_all") {
    for (const job of b.jobs) {
      if (q.action === "terminate_all" || job.query.id === q.terminateId) {
        job.cancelled = true;
        if (job.started) interrupt(b, job);
      }
    }
    return;
  }
  const job = {
    query: q, cancelled: false, started: false, stopping: false, stopOnReport: false, timer: null, last: null, bad: null,
    finished: false,
  };
  b.jobs.add(job);
  const at = b.epoch;
  b.queue = b.queue.then(() => runJob(b, job, at));
}
