// The whole road of an analysis: node → HTTP → `zelvo serve` → engine service → the test engine,
// with the engine misbehaving in scripted ways. Every failure must end in its message, and the
// bridge must work again afterwards.
import { test } from "node:test";
import assert from "node:assert/strict";
import { startServe } from "./lan-helpers.mjs";
import { httpRaw, polledBridge } from "./analysis-helpers.mjs";
import { RoveAnalysis } from "../../web/analysis/records.js";

const SGF = "(;GM[1]SZ[9]KM[6.5];B[cc];W[gg];B[cg])";
const snapshot = { sgf: SGF, size: 9, komi: 6.5, index: 3, path: [0, 0, 0], geometry: null };
/** The query the analysis controller would send for the snapshot's position. */
function query(id, options = { seconds: 0.3 }) {
  const [planned] = RoveAnalysis.plan(snapshot, "japanese", options, false);
  return { id, ...planned.request };
}

/** Runs `body` with a started bridge over a fresh `zelvo serve` whose engine runs in `mode`. */
async function withServe(mode, body) {
  const serve = await startServe({ extraArgs: mode ? ["-test-mode", mode] : [] });
  const road = polledBridge(httpRaw(serve.url));
  try {
    const started = await road.bridge.call("start", {});
    assert.equal(started.running, true);
    await body(road);
    assert.deepEqual(road.pollErrors, []);
  } finally {
    await road.bridge.call("stop", {}).catch(() => {});
    await road.stop();
    await serve.stop();
  }
}

test("an analysis goes the whole way and comes back as a normalised result", async () => {
  await withServe("", async (road) => {
    await road.bridge.call("send", { id: "v", action: "query_version" });
    const version = await road.final("v");
    assert.deepEqual([version.name, version.supportsAnalysis, version.protocol], ["KataGo", true, "GTP"]);

    await road.bridge.call("send", query("a1"));
    const last = await road.final("a1");
    assert.ok(road.results("a1").length >= 2, "reports during the search");
    const stored = RoveAnalysis.normalizedResult(last, 9);
    assert.equal(stored.isDuringSearch, false);
    assert.ok(stored.moveInfos.length > 0);
    assert.ok(stored.moveInfos.every((m) => m.pv.length <= 20));

    // A region of the lower left corner keeps every candidate inside it.
    const regionQuery = query("a2", { seconds: 0.3, region: [54, 55, 56, 63, 64, 65, 72, 73, 74, 20] });
    await road.bridge.call("send", regionQuery);
    const region = RoveAnalysis.normalizedResult(await road.final("a2"), 9);
    const allowed = new Set(["A3", "B3", "C3", "A2", "B2", "C2", "A1", "B1", "C1", "C7", "pass"]);
    assert.ok(region.moveInfos.every((m) => allowed.has(m.move)), JSON.stringify(region.moveInfos.map((m) => m.move)));

    // An unlimited analysis runs until it is terminated; it keeps its last report.
    await road.bridge.call("send", query("a3", { infinite: true }));
    await road.waitFor(() => road.results("a3").length >= 2, "reports of a3");
    await road.bridge.call("send", { id: "t", action: "terminate", terminateId: "a3" });
    const stopped = await road.final("a3");
    assert.ok(stopped.moveInfos.length > 0);

    // The engine answers "?" to a command: the command fails with the engine's text.
    await assert.rejects(road.bridge.commands(["play B Z99"]), { message: "play：Could not parse vertex: 'Z99'" });
    assert.deepEqual(await road.bridge.commands(["name", "protocol_version"]), ["KataGo", "2"]);
  });
});

test("partial and cut lines and replies nobody waits for do not disturb the analysis", async () => {
  await withServe("partial-lines,cut-line=2,interleave", async (road) => {
    await road.bridge.call("send", query("m1", { seconds: 0.5 }));
    const last = await road.final("m1");
    assert.equal(RoveAnalysis.normalizedResult(last, 9).isDuringSearch, false);
    const logs = road.events.filter((e) => e.type === "log").map((e) => e.message);
    assert.ok(logs.includes("not a reply at all"));
    assert.ok(logs.includes("second stale line"));
    assert.ok(!road.events.some((e) => e.type === "result" && e.data.error));
    await road.bridge.call("send", query("m2", { seconds: 0.2 }));
    assert.equal((await road.final("m2")).error, undefined);
  });
});

test("a reply header nobody waits for inside the analysis stream neither ends nor takes it over", async () => {
  await withServe("stray-header", async (road) => {
    await road.bridge.call("send", query("s1", { seconds: 0.5 }));
    const last = await road.final("s1");
    assert.equal(RoveAnalysis.normalizedResult(last, 9).isDuringSearch, false);
    assert.ok(road.results("s1").length >= 3, "reports after the stray header");
    assert.ok(road.events.some((e) => e.type === "log" && e.message === "=424242"));
    // Stop still ends an unlimited analysis, and the next query runs.
    await road.bridge.call("send", query("s2", { infinite: true }));
    await road.waitFor(() => road.results("s2").length >= 3, "reports of s2");
    await road.bridge.call("send", { id: "t", action: "terminate", terminateId: "s2" });
    assert.equal((await road.final("s2")).isDuringSearch, false);
    await road.bridge.call("send", query("s3", { seconds: 0.2 }));
    assert.equal((await road.final("s3")).error, undefined);
  });
});

test("an engine that refuses a command fails the query with the engine's text and goes on", async () => {
  await withServe("refuse=kata-set-rules", async (road) => {
    await road.bridge.call("send", query("r1"));
    assert.equal((await road.final("r1")).error, "kata-set-rules：refused by test mode");
    await road.bridge.call("send", { id: "v", action: "query_version" });
    assert.equal((await road.final("v")).supportsAnalysis, true);
  });
});

test("an engine that dies in the middle of an analysis: the exit is reported and a restart works", async () => {
  await withServe("die-in-analysis=2,exit-code=3", async (road) => {
    await road.bridge.call("send", query("d1", { infinite: true }));
    await road.waitFor(() => road.events.find((e) => e.type === "exit"), "exit event");
    const exit = road.events.find((e) => e.type === "exit");
    assert.equal(exit.message, "エンジンが終了しました（exit code: 3）");
    const pending = road.bridge.commands(["name"]);
    await assert.rejects(pending, { message: "エンジンを起動してください" });
    // The owner stops and restarts the engine; the dead query never answers.
    assert.deepEqual(await road.bridge.call("stop", {}), { running: false });
    assert.equal((await road.bridge.call("start", {})).running, true);
    await road.bridge.call("send", { id: "v", action: "query_version" });
    assert.equal((await road.final("v")).name, "KataGo");
    assert.equal(road.results("d1").filter((r) => !r.isDuringSearch).length, 0);
  });
});

test("a flood of output is read through and the analysis still ends", async () => {
  await withServe("stdout-flood=3000,analysis-flood=40", async (road) => {
    await road.waitFor(() => road.events.filter((e) => e.type === "log" && e.message.startsWith("flood ")).length === 3000, "the start-up flood");
    await road.bridge.call("send", query("f1", { seconds: 0.5 }));
    const last = await road.final("f1");
    assert.equal(last.error, undefined);
    assert.ok(road.results("f1").length > 40);
  });
});

test("a short analysis whose first report comes late still gets its result", async () => {
  await withServe("first-info-ms=600", async (road) => {
    await road.bridge.call("send", query("s1", { seconds: 0.1 }));
    const last = await road.final("s1");
    assert.equal(last.error, undefined);
    assert.ok(road.results("s1").length >= 2);
  });
});
