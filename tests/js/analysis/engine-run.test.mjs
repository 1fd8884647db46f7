import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { RoveAnalysis } from "../../../web/analysis/records.js";
import { createEngineRun, wholeLineQuery, MSG_REFUSED, MSG_ENGINE_ENDED } from "../../../web/analysis/engine-run.js";

// Lines KataGo's analysis engine wrote (v1.17.2): three finished turns of one query.
const REAL = readFileSync(new URL("../../fixtures/katago-analysis/results.jsonl", import.meta.url), "utf8")
  .trim().split("\n").map((l) => JSON.parse(l));
// Every query field KataGo's analysis engine takes without a warning that this code sends.
const KNOWN = ["id", "boardXSize", "boardYSize", "initialStones", "initialPlayer", "moves", "komi", "rules",
  "analyzeTurns", "includeOwnership", "maxVisits", "overrideSettings"];

const GAME = "(;GM[1]SZ[19]KM[6.5];B[cc];W[gg];B[cg];W[gc])";
const snap = (sgf) => ({ sgf, size: 19, komi: 6.5, index: 4, path: [0, 0, 0, 0], geometry: null });
const planned = () => RoveAnalysis.plan(snap(GAME), "japanese", { seconds: 0.5, pvLength: 12 }, true);

/** A batch slot: records requests; `answer(query)` gives the lines a query gets on the next poll. */
function fakeSlot(answer) {
  const slot = {
    calls: [], queued: [],
    async raw(action, payload) {
      slot.calls.push({ action, payload });
      if (action === "send") for (const q of payload.queries) slot.queued.push(...answer(q, slot));
      if (action === "poll") {
        const events = slot.queued;
        slot.queued = [];
        return { running: true, events, logs: [], meta: null };
      }
      return { running: action !== "stop" };
    },
  };
  return slot;
}
const json = (line) => ({ type: "json", line: JSON.stringify(line) });
const realTurn = (id, turnNumber) => json({ ...REAL[turnNumber % REAL.length], id, turnNumber });
const katago = (q) => q.action === "query_version" ? [json({ action: "query_version", id: q.id, version: "1.17.2" })]
  : q.action === "terminate" ? [json({ action: "terminate", id: q.id, terminateId: q.terminateId })]
  : q.analyzeTurns.map((t) => realTurn(q.id, t));

/** Runs a plan to its end; resolves {results, outcome, warnings, log}. */
function runToEnd(run, list, options = { seconds: 0.5, pvLength: 12 }) {
  return new Promise((resolve) => {
    const got = { results: [], warnings: [] };
    run.analyse(list, options, {
      result: (step, line) => got.results.push([step.index, line.turnNumber, RoveAnalysis.normalizedResult(line, 19)]),
      warning: (w) => got.warnings.push(w),
      done: (counts) => resolve({ ...got, outcome: ["done", counts] }),
      failed: (message) => resolve({ ...got, outcome: ["failed", message] }),
    });
  });
}

test("the whole line goes in one query with every turn; time or visits per position", () => {
  const list = planned();
  const { query, steps } = wholeLineQuery(list, { id: "q", seconds: 0.5, pvLength: 12 });
  assert.deepEqual(query.analyzeTurns, [0, 1, 2, 3, 4]);
  assert.deepEqual(query.moves, [["B", "C17"], ["W", "G13"], ["B", "C13"], ["W", "G17"]]);
  assert.deepEqual(query.overrideSettings, { analysisPVLen: 12, maxTime: 0.5, maxPlayouts: 1000000000 });
  assert.deepEqual(Object.keys(query).filter((k) => !KNOWN.includes(k)), []);
  assert.equal(steps.get(3), list[3]);
  const fixed = wholeLineQuery(list, { id: "q", visits: 200, pvLength: 12 }).query;
  assert.equal(fixed.maxVisits, 200);
  assert.deepEqual(fixed.overrideSettings, { analysisPVLen: 12 });
});

test("a run starts the analysis engine on the batch slot and hands on each finished position", async () => {
  const slot = fakeSlot(katago);
  const logs = [];
  const run = createEngineRun({ call: slot.raw, log: (l) => logs.push(l) });
  assert.deepEqual(await run.ensure({ exe: "/k", model: "/m" }), { ok: true });
  const got = await runToEnd(run, planned());
  assert.deepEqual(got.outcome, ["done", { answered: 5, empty: 0 }]);
  assert.deepEqual(got.results.map(([i, t]) => [i, t]), [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]]);
  assert.equal(got.results[1][2].rootInfo.visits, REAL[1].rootInfo.visits);
  assert.ok(slot.calls.every((c) => c.payload.session === "batch"));
  assert.deepEqual(slot.calls[0].payload, { exe: "/k", model: "/m", analysisEngine: true, session: "batch" });
  // The same registration is not started again.
  await run.ensure({ exe: "/k", model: "/m" });
  assert.equal(slot.calls.filter((c) => c.action === "start").length, 1);
  run.stop();
});

test("an analysis engine that cannot start gives the reason for the fallback", async () => {
  const slot = fakeSlot(() => [
    { type: "log", message: "terminate called after throwing an instance of 'IOError'" },
    { type: "log", message: "  what():  Could not find key 'numAnalysisThreads' in config file gtp.cfg" },
    { type: "exit", message: "エンジンが終了しました（exit code: 134）" },
  ]);
  const run = createEngineRun({ call: slot.raw });
  assert.deepEqual(await run.ensure({ exe: "/k" }),
    { ok: false, reason: "Could not find key 'numAnalysisThreads' in config file gtp.cfg" });
  assert.equal(slot.calls.at(-1).action, "stop");
  assert.equal(run.running, false);
  // Not tried again for the same registration.
  const calls = slot.calls.length;
  assert.equal((await run.ensure({ exe: "/k" })).ok, false);
  assert.equal(slot.calls.length, calls);
});

test("refusals, warnings, stale answers, no results and an engine's death end the run keeping what finished", async () => {
  const cases = [
    ["error", (q) => [json({ error: "Illegal move 1: G3", field: "moves", id: q.id })],
      ["failed", MSG_REFUSED + "Illegal move 1: G3"], 0],
    ["warning, stale and empty turns", (q) => [
      json({ field: "x", id: q.id, warning: "Unexpected or unused field" }),
      realTurn("old-query", 0), json({ id: q.id, isDuringSearch: true, turnNumber: 0, rootInfo: REAL[0].rootInfo }),
      ...q.analyzeTurns.slice(0, 3).map((t) => realTurn(q.id, t)),
      ...q.analyzeTurns.slice(3).map((t) => json({ id: q.id, isDuringSearch: false, noResults: true, turnNumber: t })),
    ], ["done", { answered: 3, empty: 2 }], 3],
    ["death", (q) => [realTurn(q.id, 0), realTurn(q.id, 1), { type: "exit", message: "exit code: 137" }],
      ["failed", `${MSG_ENGINE_ENDED}（exit code: 137）`], 2],
  ];
  for (const [name, answer, outcome, kept] of cases) {
    const slot = fakeSlot((q) => (q.action ? katago(q) : answer(q)));
    const logs = [];
    const run = createEngineRun({ call: slot.raw, log: (l) => logs.push(l) });
    await run.ensure({ exe: "/k" });
    const got = await runToEnd(run, planned());
    assert.deepEqual(got.outcome, outcome, name);
    assert.equal(got.results.length, kept, name);
    if (name.startsWith("warning")) {
      assert.deepEqual(got.warnings, ["Unexpected or unused field"]);
      assert.ok(logs.some((l) => l.includes("old-query")), "a stale answer is logged");
    }
    run.stop();
  }
});

test("stop terminates the query and nothing is handed on after it", async () => {
  const slot = fakeSlot((q) => (q.action ? katago(q) : []));
  const run = createEngineRun({ call: slot.raw });
  await run.ensure({ exe: "/k" });
  let after = 0;
  const handle = run.analyse(planned(), { visits: 100 }, { result: () => after++, warning: () => after++, done: () => after++, failed: () => after++ });
  handle.stop();
  await new Promise((r) => setTimeout(r, 10));
  const terminate = slot.calls.map((c) => c.payload.queries?.[0]).find((q) => q?.action === "terminate");
  assert.equal(terminate.terminateId, handle.id);
  slot.queued.push(realTurn(handle.id, 0));
  await new Promise((resolve) => { const t = setInterval(() => { if (!slot.queued.length) { clearInterval(t); resolve(); } }, 20); });
  assert.equal(after, 0);
  run.stop();
});
