// The GTP bridge over one engine slot. It sends Engine requests through `raw(action, payload)`
// and, polled by its owner every 50 ms, matches the engine's output lines to pending commands by
// their ids. Two faces: analysis queries in the shape of KataGo's JSON analysis queries (answered
// by result events in the shape of its JSON results), and raw command lists for matches.
// Runs on the UI event loop only. No DOM access, so the module also loads in Node.
import { ANALYSIS_REQUIRED, HANDSHAKE, STOP, analyzeCommand, missingCommands, positionCommands } from "./commands.js";
import { parseInfo } from "./info-line.js";
import { messageOf } from "../core/errors.js";

export const MSG_NO_ANSWER = "GTP応答がありません：";
export const MSG_STOPPED = "エンジンを停止しました";
export const MSG_NOT_KATAGO = "対応するKataGo GTPが必要です。不足する命令：";
export const MSG_UNSUPPORTED = "未対応のGTP操作です：";
export const MSG_NO_ANALYSIS = "このエンジンの解析には未対応です。";
export const MSG_ANALYSIS_STOPPED = "解析を停止しました";
export const MSG_NO_RESULT = "解析結果を取得できませんでした。１局面の時間を長くしてください。";

const COMMAND_TIMEOUT = 600000;
const STREAM_TIMEOUT = 3600000;
// A timed analysis that has not reported when its time is up waits for its first report, but
// not longer than this after the time was up.
const FIRST_REPORT_GRACE = 10000;
const HEADER = /^([=?])([0-9]+)(?:\s([\s\S]*))?$/;
const GENMOVE = /^kata-genmove_analyze\s/;

const firstWord = (command) => command.trim().split(/\s+/)[0];

/**
 * A new bridge. `raw(action, payload)` returns a promise of the Engine request's reply; `timers`
 * (tests only) replaces setTimeout/clearTimeout.
 */
export function Bridge(raw, timers = {}) {
  const setTimer = timers.setTimeout || ((fn, ms) => setTimeout(fn, ms));
  const clearTimer = timers.clearTimeout || ((t) => clearTimeout(t));

  let kind = "katago";
  let seq = 0;
  const pending = new Map();
  let response = null;
  let events = [];
  let queue = Promise.resolve();
  let epoch = 0;
  const jobs = new Set();
  let current = null;

  function settle(cmd) {
    pending.delete(cmd.id);
    if (cmd.timeout !== null) clearTimer(cmd.timeout);
    cmd.timeout = null;
    if (response === cmd) response = null;
  }

  function fail(cmd, message) {
    settle(cmd);
    cmd.reject(new Error(message));
  }

  /** Sends command texts in one request; a promise of their response texts, in order. */
  function commands(list, stream = null) {
    const lines = [];
    const batch = [];
    const promises = [];
    for (const command of list) {
      const text = String(command);
      const id = ++seq;
      lines.push(id + " " + text);
      const cmd = { id, command: text, resolve: null, reject: null, lines: [], stream, timeout: null, failed: false,
        infoAt: -1, genmove: GENMOVE.test(text) };
      promises.push(new Promise((resolve, reject) => {
        cmd.resolve = resolve;
        cmd.reject = reject;
      }));
      if (!cmd.genmove) {
        cmd.timeout = setTimer(() => fail(cmd, MSG_NO_ANSWER + firstWord(text)), stream ? STREAM_TIMEOUT : COMMAND_TIMEOUT);
      }
      pending.set(id, cmd);
      batch.push(cmd);
    }
    Promise.resolve()
      .then(() => raw("send", { commands: lines }))
      .catch((e) => {
        const message = messageOf(e);
        for (const cmd of batch) if (pending.get(cmd.id) === cmd) fail(cmd, message);
      });
    return Promise.all(promises);
  }

  function queueEvent(data) {
    events.push({ type: "result", data });
  }

  /** Stops a job's analysis once: the engine ends the stream, which settles kata-analyze. */
  function interrupt(job) {
    if (job.stopping) return;
    job.stopping = true;
    if (job.timer !== null) clearTimer(job.timer);
    job.timer = null;
    const at = epoch;
    commands([STOP]).catch((e) => {
      if (current === job && at === epoch) queueEvent({ id: job.query.id, error: messageOf(e), isDuringSearch: false });
    });
  }

  /**
   * Queues a job's final result once: its latest report, or why there is none. Done as soon as the
   * stream's end is read, so that the result leaves with the same poll.
   */
  function finishStream(job) {
    if (job.finished) return;
    job.finished = true;
    if (job.last) queueEvent({ ...job.last, isDuringSearch: false });
    else queueEvent({ id: job.query.id, error: job.cancelled ? MSG_ANALYSIS_STOPPED : MSG_NO_RESULT, isDuringSearch: false });
  }

  function startStream(job) {
    job.started = true;
    if (job.cancelled) return interrupt(job);
    const maxTime = job.query.overrideSettings && job.query.overrideSettings.maxTime;
    if (typeof maxTime === "number" && Number.isFinite(maxTime) && maxTime < 1e10) {
      job.timer = setTimer(() => timeUp(job), Math.max(100, maxTime * 1000));
    }
  }

  function timeUp(job) {
    job.timer = null;
    if (job.last) return interrupt(job);
    // No report yet: stop on the first one, or after the grace period without any.
    job.stopOnReport = true;
    job.timer = setTimer(() => {
      job.timer = null;
      interrupt(job);
    }, FIRST_REPORT_GRACE);
  }

  function readLine(line) {
    const header = HEADER.exec(line);
    if (header) {
      const cmd = pending.get(Number(header[2])) || null;
      response = cmd;
      if (!cmd) return;
      if (header[1] === "?") cmd.failed = true;
      if (header[3] !== undefined && header[3] !== "") cmd.lines.push(header[3]);
      if (cmd.stream && !cmd.failed) {
        if (cmd.timeout !== null) clearTimer(cmd.timeout);
        cmd.timeout = null;
        startStream(cmd.stream);
      }
      return;
    }
    if (line.trim() === "") {
      const cmd = response;
      if (!cmd) return;
      settle(cmd);
      if (cmd.stream && !cmd.failed && cmd.stream === current) finishStream(cmd.stream);
      if (cmd.failed) cmd.reject(new Error(firstWord(cmd.command) + "：" + cmd.lines.join("\n")));
      else cmd.resolve(cmd.lines.join("\n"));
      return;
    }
    const cmd = response;
    if (cmd && cmd.stream && (line.startsWith("info ") || line.startsWith("rootInfo "))) {
      const job = cmd.stream;
      const parsed = parseInfo(line, job.query.analysisPVLen === undefined ? 30 : job.query.analysisPVLen);
      if (!parsed) return;
      job.last = { id: job.query.id, rootInfo: parsed.rootInfo, moveInfos: parsed.moveInfos, isDuringSearch: true };
      queueEvent(job.last);
      if (job.stopOnReport) interrupt(job);
      return;
    }
    if (!cmd) {
      events.push({ type: "log", message: line });
      return;
    }
    // A move search reports ten times a second for as long as it thinks: keep only its latest
    // report besides the other lines.
    if (cmd.genmove && line.startsWith("info ")) {
      if (cmd.infoAt >= 0) {
        cmd.lines[cmd.infoAt] = line;
        return;
      }
      cmd.infoAt = cmd.lines.length;
    }
    cmd.lines.push(line);
  }

  async function runJob(job, at) {
    const query = job.query;
    try {
      if (at !== epoch || job.cancelled) return;
      if (query.action === "query_version") {
        const answers = await commands(HANDSHAKE);
        if (at !== epoch) return;
        const names = answers[3].split(/\s+/).filter((s) => s !== "");
        const missing = missingCommands(answers[3], ANALYSIS_REQUIRED);
        if (answers[0].trim() !== "2" || (kind === "katago" && missing.length > 0)) {
          throw new Error(MSG_NOT_KATAGO + missing.join("、"));
        }
        queueEvent({ id: query.id, version: answers[2], name: answers[1], supportsAnalysis: kind === "katago" && missing.length === 0,
          protocol: "GTP", commands: names });
        return;
      }
      if (query.action !== undefined && query.action !== null) throw new Error(MSG_UNSUPPORTED + query.action);
      if (kind !== "katago") throw new Error(MSG_NO_ANALYSIS);
      current = job;
      const setup = positionCommands(query);
      const analyze = analyzeCommand(query);
      await commands(setup);
      if (at !== epoch || job.cancelled) return;
      await commands([analyze], job);
      if (at !== epoch) return;
      finishStream(job);
    } catch (e) {
      if (at === epoch) queueEvent({ id: query.id, error: messageOf(e), isDuringSearch: false });
    } finally {
      if (job.timer !== null) clearTimer(job.timer);
      job.timer = null;
      jobs.delete(job);
      if (current === job) current = null;
    }
  }

  function send(query) {
    const q = query !== null && typeof query === "object" ? query : {};
    if (q.action === "terminate" || q.action === "terminate_all") {
      for (const job of jobs) {
        if (q.action === "terminate_all" || job.query.id === q.terminateId) {
          job.cancelled = true;
          if (job.started) interrupt(job);
        }
      }
      return;
    }
    const job = {
      query: q, cancelled: false, started: false, stopping: false, stopOnReport: false, timer: null, last: null, finished: false,
    };
    jobs.add(job);
    const at = epoch;
    queue = queue.then(() => runJob(job, at));
  }

  function reset() {
    epoch++;
    for (const cmd of [...pending.values()]) fail(cmd, MSG_STOPPED);
    if (current && current.timer !== null) clearTimer(current.timer);
    for (const job of jobs) {
      if (job.timer !== null) clearTimer(job.timer);
      job.timer = null;
    }
    current = null;
    jobs.clear();
    response = null;
    events = [];
    queue = Promise.resolve();
  }

  async function call(action, payload) {
    switch (action) {
      case "start": {
        reset();
        const reply = await raw("start", payload);
        kind = (reply && reply.meta && reply.meta.kind) || (payload && payload.kind) || "katago";
        return reply;
      }
      case "stop":
        reset();
        return raw("stop", payload);
      case "send":
        send(payload);
        return { accepted: true };
      case "poll": {
        const reply = await raw("poll", payload);
        const others = [];
        for (const event of (reply && Array.isArray(reply.events) ? reply.events : [])) {
          if (event && event.type === "gtp") readLine(typeof event.line === "string" ? event.line : "");
          else others.push(event);
        }
        const collected = events;
        events = [];
        return { ...reply, events: others.concat(collected) };
      }
      default:
        return raw(action, payload);
    }
  }

  return { call, commands, reset };
}
