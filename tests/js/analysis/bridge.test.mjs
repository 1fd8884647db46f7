import { test } from "node:test";
import assert from "node:assert/strict";
import { RoveGTP } from "../../../web/analysis/gtp.js";
import { fakeSlot, infoLine, manualClock, until } from "./fake-slot.mjs";

const QUERY = { id: "q1", boardXSize: 9, boardYSize: 9, rules: "japanese", komi: 6.5, moves: [["B", "C3"]], analysisPVLen: 5 };

function setup() {
  const slot = fakeSlot();
  const clock = manualClock();
  const bridge = RoveGTP.Bridge(slot.raw, clock);
  const results = [];
  const logs = [];
  const poll = async () => {
    const reply = await bridge.call("poll", {});
    for (const e of reply.events) (e.type === "result" ? results : logs).push(e.type === "result" ? e.data : e);
    return reply;
  };
  /** Polls until `n` results have come (the bridge hands its events out only through polls). */
  const resultsCome = async (n) => {
    for (let i = 0; i < 500; i++) {
      await poll();
      if (results.length >= n) return;
      await new Promise((resolve) => setImmediate(resolve));
    }
    throw new Error(`only ${results.length} of ${n} results came`);
  };
  return { slot, clock, bridge, results, logs, poll, resultsCome };
}

/** Sends an analysis query, answers its position commands and returns the kata-analyze id. */
async function startAnalysis(t, query = QUERY) {
  await t.bridge.call("send", query);
  await until(() => t.slot.idOf("clear_cache") !== null, "position commands");
  const first = t.slot.idOf("boardsize");
  for (let id = first; id <= t.slot.idOf("clear_cache"); id++) t.slot.print(`=${id} `, "");
  await t.poll();
  await until(() => t.slot.idOf("kata-analyze") !== null, "kata-analyze");
  return t.slot.idOf("kata-analyze");
}

test("commands: ids count up, replies match by id in any order, failures carry the engine's text", async () => {
  const t = setup();
  const a = t.bridge.commands(["name", "version"]);
  const b = t.bridge.commands(["play B Z99"]);
  await until(() => t.slot.sent.length === 3);
  assert.deepEqual(t.slot.sent, ["1 name", "2 version", "3 play B Z99"]);
  t.slot.print("?3 Could not parse vertex: 'Z99'", "second line", "", "=2 1.17.2", "", "stray line", "=1 KataGo", "");
  await t.poll();
  assert.deepEqual(await a, ["KataGo", "1.17.2"]);
  await assert.rejects(b, { message: "play：Could not parse vertex: 'Z99'\nsecond line" });
  assert.deepEqual(t.logs, [{ type: "log", message: "stray line" }]);
  // A multi-line answer, an empty success, and a late line with an id nobody waits for.
  const c = t.bridge.commands(["list_commands", "clear_cache"]);
  await until(() => t.slot.sent.length === 5);
  t.slot.print("=99 stale", "ignored", "", "=4 protocol_version", "name", "", "=5 ", "");
  await t.poll();
  assert.deepEqual(await c, ["protocol_version\nname", ""]);
  assert.deepEqual(t.logs.slice(1).map((e) => e.message), ["ignored"]);
});

test("commands: a failed send fails exactly its batch; a silent engine times out; a move search never does", async () => {
  const t = setup();
  const kept = t.bridge.commands(["name"]);
  await until(() => t.slot.sent.length === 1);
  t.slot.failSend = new Error("エンジンを起動してください");
  const lost = t.bridge.commands(["version", "list_commands"]);
  await assert.rejects(lost, { message: "エンジンを起動してください" });
  t.slot.failSend = "書き込めません";
  await assert.rejects(t.bridge.commands(["name"]), { message: "書き込めません" });
  t.slot.failSend = null;
  const move = t.bridge.commands(["kata-genmove_analyze B 10 rootInfo true"]);
  await until(() => t.slot.idOf("kata-genmove_analyze") !== null);
  t.clock.advance(599999);
  t.slot.print("=1 KataGo", "");
  await t.poll();
  assert.deepEqual(await kept, ["KataGo"]);
  const silent = t.bridge.commands(["komi 7"]);
  await until(() => t.slot.idOf("komi") !== null);
  t.clock.advance(600000);
  await assert.rejects(silent, { message: "GTP応答がありません：komi" });
  t.clock.advance(10 * 3600000);
  // The move search keeps only its latest report besides the other lines.
  const id = t.slot.idOf("kata-genmove_analyze");
  const reports = Array.from({ length: 50 }, (_, i) => infoLine("D4", i + 1));
  t.slot.print(`=${id}`, ...reports, "play D4", "");
  await t.poll();
  assert.deepEqual(await move, [reports.at(-1) + "\nplay D4"]);
});

test("an analysis streams reports and ends with the last one after its time", async () => {
  const t = setup();
  const id = await startAnalysis(t, { ...QUERY, overrideSettings: { maxTime: 0.5 } });
  assert.deepEqual(t.slot.commandsSent(), [
    "boardsize 9", "clear_board", "kata-set-rules japanese", "komi 6.5", "play B C3", "clear_cache", "kata-analyze W 10 rootInfo true",
  ]);
  t.slot.print(`=${id}`, infoLine("D4", 10), "garbage that is not analysis", infoLine("E5", 20));
  await t.poll();
  assert.deepEqual(t.results.map((r) => [r.id, r.moveInfos[0].move, r.isDuringSearch]), [["q1", "D4", true], ["q1", "E5", true]]);
  assert.deepEqual(t.results[0].moveInfos[0].pv, ["D4", "C7"]);
  t.clock.advance(499);
  assert.equal(t.slot.idOf("stop"), null);
  t.clock.advance(1);
  await until(() => t.slot.idOf("stop") !== null, "stop");
  // One more report may come before the stream's blank line.
  t.slot.print(infoLine("F6", 30), "", `=${t.slot.idOf("stop")} `, "");
  await t.poll();
  // The final result leaves with the poll that read the stream's end, not one poll later.
  assert.equal(t.results.length, 4);
  assert.deepEqual(t.results.at(-1), { ...t.results[2], isDuringSearch: false });
  assert.equal(t.results.at(-1).moveInfos[0].move, "F6");
  assert.equal(t.clock.pending, 0);
});

test("stop timer: max(100, maxTime × 1000) ms after the header, none for unlimited time", async () => {
  for (const [maxTime, wait] of [[0.1, 100], [0.05, 100], [2, 2000], [1e20, null], [undefined, null]]) {
    const t = setup();
    const id = await startAnalysis(t, { ...QUERY, overrideSettings: maxTime === undefined ? undefined : { maxTime } });
    t.slot.print(`=${id}`, infoLine());
    await t.poll();
    if (wait === null) {
      t.clock.advance(4e9);
      assert.equal(t.slot.idOf("stop"), null, String(maxTime));
      assert.equal(t.results.length, 1);
      continue;
    }
    t.clock.advance(wait - 1);
    await new Promise((r) => setImmediate(r));
    assert.equal(t.slot.idOf("stop"), null, String(maxTime));
    t.clock.advance(1);
    await until(() => t.slot.idOf("stop") !== null, "stop after " + wait);
  }
});

test("a report that comes after the time is up still ends the analysis with a result", async () => {
  const t = setup();
  const id = await startAnalysis(t, { ...QUERY, overrideSettings: { maxTime: 0.1 } });
  t.slot.print(`=${id}`);
  await t.poll();
  t.clock.advance(300);
  await new Promise((r) => setImmediate(r));
  assert.equal(t.slot.idOf("stop"), null);
  t.slot.print(infoLine("C4", 3));
  await t.poll();
  await until(() => t.slot.idOf("stop") !== null, "stop on the first report");
  t.slot.print("", `=${t.slot.idOf("stop")} `, "");
  await t.poll();
  await t.resultsCome(2);
  assert.deepEqual([t.results[1].moveInfos[0].move, t.results[1].isDuringSearch], ["C4", false]);

  // No report at all: stopped after the grace period, and the position fails.
  const u = setup();
  const id2 = await startAnalysis(u, { ...QUERY, overrideSettings: { maxTime: 0.1 } });
  u.slot.print(`=${id2}`);
  await u.poll();
  u.clock.advance(100 + 9999);
  await new Promise((r) => setImmediate(r));
  assert.equal(u.slot.idOf("stop"), null);
  u.clock.advance(1);
  await until(() => u.slot.idOf("stop") !== null);
  u.slot.print("", `=${u.slot.idOf("stop")} `, "");
  await u.poll();
  await u.resultsCome(1);
  assert.deepEqual(u.results[0], { id: "q1", error: "解析結果を取得できませんでした。１局面の時間を長くしてください。", isDuringSearch: false });
});

test("terminate: a queued job does nothing, a running one stops once and keeps its last report", async () => {
  const t = setup();
  const id = await startAnalysis(t);
  await t.bridge.call("send", { ...QUERY, id: "q2" });
  await t.bridge.call("send", { id: "t", action: "terminate", terminateId: "q2" });
  t.slot.print(`=${id}`, infoLine("D4", 7));
  await t.poll();
  await t.bridge.call("send", { id: "t2", action: "terminate", terminateId: "q1" });
  await t.bridge.call("send", { id: "t3", action: "terminate_all" });
  await until(() => t.slot.idOf("stop") !== null);
  assert.equal(t.slot.commandsSent().filter((c) => c === "stop").length, 1);
  t.slot.print("", `=${t.slot.idOf("stop")} `, "");
  await t.poll();
  await t.resultsCome(2);
  assert.deepEqual([t.results[1].id, t.results[1].isDuringSearch, t.results[1].moveInfos[0].visits], ["q1", false, 7]);
  // q2 never sends anything.
  for (let i = 0; i < 20; i++) await new Promise((r) => setImmediate(r));
  assert.equal(t.slot.commandsSent().filter((c) => c.startsWith("boardsize")).length, 1);

  // Cancelled before any report: "解析を停止しました".
  const u = setup();
  const id2 = await startAnalysis(u);
  await u.bridge.call("send", { action: "terminate", terminateId: "q1" });
  u.slot.print(`=${id2}`);
  await u.poll();
  await until(() => u.slot.idOf("stop") !== null, "stop at once");
  u.slot.print("", `=${u.slot.idOf("stop")} `, "");
  await u.poll();
  await u.resultsCome(1);
  assert.equal(u.results[0].error, "解析を停止しました");
});

test("stop and start reset the bridge: old commands fail, old queries never answer, ids keep counting", async () => {
  const t = setup();
  const id = await startAnalysis(t);
  const other = t.bridge.commands(["name"]);
  t.slot.print(`=${id}`, infoLine());
  assert.deepEqual(await t.bridge.call("stop", {}), { running: false });
  await assert.rejects(other, { message: "エンジンを停止しました" });
  // The old stream's lines arrive after the stop: they match nothing.
  t.slot.print(infoLine(), "");
  const reply = await t.poll();
  assert.equal(reply.running, true);
  assert.deepEqual(t.results, []);
  assert.equal(t.clock.pending, 0);
  const start = await t.bridge.call("start", { kind: "katago" });
  assert.equal(start.running, true);
  const before = t.slot.sent.length;
  const id2 = await startAnalysis(t, { ...QUERY, id: "q9" });
  assert.ok(id2 > id);
  assert.equal(Number(t.slot.sent[before].split(" ")[0]), id + 2);
  t.slot.print(`=${id2}`, infoLine("G7"));
  await t.poll();
  assert.deepEqual(t.results.map((r) => r.id), ["q9"]);
});

test("version query, refused queries and other actions", async () => {
  const version = async (answers, kind = "katago") => {
    const t = setup();
    await t.bridge.call("start", { kind });
    await t.bridge.call("send", { id: "v", action: "query_version" });
    await until(() => t.slot.sent.length === 4);
    const [p, n, v, l] = t.slot.sent.map((s) => s.split(" ")[0]);
    t.slot.print(`=${p} ${answers[0]}`, "", `=${n} KataGo`, "", `=${v} 1.17.2`, "", `=${l} ${answers[1][0]}`, ...answers[1].slice(1), "");
    await t.poll();
    await t.resultsCome(1);
    return t.results[0];
  };
  const all = ["protocol_version", "kata-analyze", "kata-set-rules", "set_position", "clear_cache", "stop"];
  assert.deepEqual(await version(["2", all]), { id: "v", version: "1.17.2", name: "KataGo", supportsAnalysis: true, protocol: "GTP", commands: all });
  assert.equal((await version(["1", all])).error, "対応するKataGo GTPが必要です。不足する命令：");
  assert.equal((await version(["2", ["name", "stop", "set_position"]])).error,
    "対応するKataGo GTPが必要です。不足する命令：kata-analyze、kata-set-rules、clear_cache");
  assert.equal((await version(["2", ["name"]], "gtp")).supportsAnalysis, false);

  const t = setup();
  await t.bridge.call("start", { kind: "gtp" });
  assert.deepEqual(await t.bridge.call("send", QUERY), { accepted: true });
  await t.bridge.call("send", { id: "x", action: "clear_cache" });
  await t.resultsCome(2);
  assert.deepEqual(t.results, [
    { id: "q1", error: "このエンジンの解析には未対応です。", isDuringSearch: false },
    { id: "x", error: "未対応のGTP操作です：clear_cache", isDuringSearch: false },
  ]);
  assert.deepEqual(await t.bridge.call("pick", { kind: "exe" }), { passed: "pick", payload: { kind: "exe" } });
  // A query that cannot be written fails with its message, and sends nothing.
  await t.bridge.call("start", { kind: "katago" });
  const sent = t.slot.sent.length;
  await t.bridge.call("send", { ...QUERY, id: "bad", boardYSize: 13 });
  await t.resultsCome(3);
  await t.poll();
  assert.deepEqual(t.results[2], { id: "bad", error: "GTPでは正方形の盤面を指定してください。", isDuringSearch: false });
  assert.equal(t.slot.sent.length, sent);
});

test("poll returns the service's own events first, then the bridge's, each once", async () => {
  const t = setup();
  const id = await startAnalysis(t);
  t.slot.print({ type: "log", message: "stderr line" }, `=${id}`, infoLine(), "free text", { type: "exit", message: "エンジンが終了しました（exit code: 3）" });
  const reply = await t.bridge.call("poll", {});
  assert.deepEqual(reply.events.map((e) => e.type), ["log", "exit", "result"]);
  assert.deepEqual([reply.running, reply.logs, reply.meta], [true, [], null]);
  assert.deepEqual((await t.bridge.call("poll", {})).events, []);
  // An engine answering "?" to the analysis fails the query with its text; the bridge goes on.
  const u = setup();
  const id2 = await startAnalysis(u);
  u.slot.print(`?${id2} Could not parse argument: 'x'`, "");
  await u.poll();
  await u.resultsCome(1);
  assert.equal(u.results[0].error, "kata-analyze：Could not parse argument: 'x'");
  const id3 = await startAnalysis(u, { ...QUERY, id: "q2" });
  u.slot.print(`=${id3}`, infoLine());
  await u.poll();
  assert.equal(u.results.at(-1).id, "q2");
});

test("a header nobody waits for inside a stream neither ends nor takes it over; Stop still works", async () => {
  // Lines after the stream's header; `stop`: the lines after a terminate (STOP stands for its id).
  const cases = [
    { lines: [infoLine("D4", 5), "=424242", infoLine("E5", 6), "=424243 late answer", ""], final: "E5",
      logs: ["=424242", "=424243 late answer"] },
    { lines: [infoLine("D4", 5), "=424242", "", infoLine("E5", 6)], final: "D4", logs: ["=424242", infoLine("E5", 6)] },
    { lines: [infoLine("D4", 5), "?424242 late failure", infoLine("E5", 6)], stop: ["", "=STOP ", ""], final: "E5",
      logs: ["?424242 late failure"] },
    // The stream's blank line is lost: the answer to "stop" still ends it.
    { lines: ["=424242", infoLine("D4", 5)], stop: ["=STOP ", ""], final: "D4", logs: ["=424242"] },
  ];
  for (const [n, c] of cases.entries()) {
    const t = setup();
    const id = await startAnalysis(t);
    t.slot.print(`=${id}`, ...c.lines);
    await t.poll();
    if (c.stop) {
      await t.bridge.call("send", { action: "terminate", terminateId: "q1" });
      await until(() => t.slot.idOf("stop") !== null, "stop");
      t.slot.print(...c.stop.map((l) => l.replace("STOP", String(t.slot.idOf("stop")))));
      await t.poll();
    }
    await t.resultsCome(c.lines.filter((l) => l.startsWith("info") && !c.logs.includes(l)).length + 1);
    const last = t.results.at(-1);
    assert.deepEqual([last.isDuringSearch, last.moveInfos[0].move], [false, c.final], `case ${n}`);
    assert.deepEqual(t.logs.map((e) => e.message), c.logs, `case ${n}`);
    // The queue goes on with the next query.
    const second = await startAnalysis(t, { ...QUERY, id: "q2" });
    t.slot.print(`=${second}`, infoLine("G7"));
    await t.poll();
    assert.equal(t.results.at(-1).id, "q2", `case ${n}`);
  }
});

test("a report with a bad value is dropped, logged once per engine run, and the analysis goes on", async () => {
  const good = infoLine("D4", 20);
  const bad = [
    ["root win rate 2", good.replace("rootInfo visits 20 utility 0 winrate 0.5", "rootInfo visits 20 utility 0 winrate 2")],
    ["candidate win rate -0.1", good.replace("winrate 0.5 scoreMean", "winrate -0.1 scoreMean")],
    ["NaN visits", good.replace("info move D4 visits 20", "info move D4 visits nan")],
    ["negative root visits", good.replace("rootInfo visits 20", "rootInfo visits -3")],
    ["a candidate without visits", good.replace("info move D4 visits 20 ", "info move D4 ")],
    ["PV vertex Z99", good.replace("pv D4 C7", "pv D4 Z99")],
    ["PV vertex off the board", good.replace("pv D4 C7", "pv D4 J10")],
    ["candidate off the board", good.replace("info move D4", "info move T19")],
    ["visits beyond any search", good.replace("info move D4 visits 20", "info move D4 visits 1e308")],
  ];
  for (const [what, line] of bad) {
    const t = setup();
    const id = await startAnalysis(t);
    t.slot.print(`=${id}`, line, good, line);
    await t.poll();
    assert.deepEqual(t.results.map((r) => r.moveInfos[0].visits), [20], what);
    assert.equal(t.logs.length, 1, what);
    assert.ok(t.logs[0].message.startsWith("不正な値の解析報告を読み飛ばしました"), what);
    await t.bridge.call("send", { action: "terminate", terminateId: "q1" });
    await until(() => t.slot.idOf("stop") !== null, "stop");
    t.slot.print(line, "", `=${t.slot.idOf("stop")} `, "");
    await t.poll();
    await t.resultsCome(2);
    assert.deepEqual([t.results[1].isDuringSearch, t.results[1].moveInfos[0].visits], [false, 20], what);
    assert.equal(t.logs.length, 1, what);
  }
});

test("a timed position whose every report is bad fails alone, at once, and the next one runs", async () => {
  const t = setup();
  const timed = { ...QUERY, overrideSettings: { maxTime: 0.1 } };
  const bad = infoLine("D4", 5).replace("pv D4 C7", "pv D4 Z99");
  const id = await startAnalysis(t, timed);
  t.slot.print(`=${id}`, bad);
  await t.poll();
  t.clock.advance(100);
  await new Promise((r) => setImmediate(r));
  assert.equal(t.slot.idOf("stop"), null);
  // Time is up: the next report, bad as well, stops the analysis without the grace period.
  t.slot.print(bad);
  await t.poll();
  await until(() => t.slot.idOf("stop") !== null, "stop");
  t.slot.print("", `=${t.slot.idOf("stop")} `, "");
  await t.poll();
  await t.resultsCome(1);
  assert.deepEqual(t.results[0], {
    id: "q1", error: "エンジンの解析結果が不正です：候補手の座標が不正です", isDuringSearch: false, invalid: true,
  });
  const second = await startAnalysis(t, { ...timed, id: "q2" });
  t.slot.print(`=${second}`, bad, infoLine("E5", 9));
  await t.poll();
  assert.deepEqual(t.results.slice(1).map((r) => [r.id, r.moveInfos[0].move]), [["q2", "E5"]]);
  // Still the one log line of this engine run; a new start logs again.
  assert.equal(t.logs.length, 1);
  await t.bridge.call("start", { kind: "katago" });
  const third = await startAnalysis(t, { ...timed, id: "q3" });
  t.slot.print(`=${third}`, bad);
  await t.poll();
  assert.equal(t.logs.length, 2);
});
