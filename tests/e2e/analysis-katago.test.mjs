// Opt-in: the analysis road against a real KataGo (`zelvo serve` with KataGo as the phone's
// engine). Runs when a KataGo build is found — ZELVO_KATAGO_DIR, or ../shared/katago beside the
// repository or its worktree folder — holding `katago` and `model.bin.gz`; skipped otherwise.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ZELVO_BIN, randomLoopback } from "./lan-helpers.mjs";
import { katagoFolder } from "../support/katago.mjs";
import { httpRaw, polledBridge } from "./analysis-helpers.mjs";
import { RoveAnalysis } from "../../web/analysis/records.js";
import { RoveGTP } from "../../web/analysis/gtp.js";

const KATAGO_DIR = katagoFolder();
const skip = !KATAGO_DIR ? "no KataGo build found (set ZELVO_KATAGO_DIR to a folder with katago and model.bin.gz)"
  : !fs.existsSync(ZELVO_BIN) ? "zelvo is not built (" + ZELVO_BIN + ")" : false;

/**
 * `zelvo serve` with KataGo and Zelvo's own fallback configuration; `exe` and `env` replace the
 * executable and add to the environment; without `inFolder` KataGo runs in a folder of its own.
 */
async function serveKataGo({ exe = path.join(KATAGO_DIR, "katago"), env = {}, inFolder = true } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-katago-"));
  const proc = spawn(ZELVO_BIN, ["serve", "--ip", randomLoopback(), "--exe", exe,
    "--model", path.join(KATAGO_DIR, "model.bin.gz"), ...(inFolder ? ["--workdir", dir] : [])], {
    env: { ...process.env, XDG_CONFIG_HOME: path.join(dir, "config"), ...env }, stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  proc.stderr.on("data", (d) => { stderr += d; });
  const exited = new Promise((resolve) => proc.on("exit", resolve));
  const url = await new Promise((resolve, reject) => {
    let out = "";
    proc.stdout.on("data", (d) => {
      out += d;
      if (out.includes("\n")) resolve(out.split("\n")[0].trim());
    });
    exited.then((code) => reject(new Error(`zelvo serve exited (${code}): ${stderr}`)));
  });
  return { url, stop: async () => { proc.kill("SIGTERM"); await exited; fs.rmSync(dir, { recursive: true, force: true }); } };
}

/** Plans the snapshot's position, runs it on KataGo, and sends the result through an archive. */
async function analyse(road, name, snapshot, rules, options = { seconds: 0.5 }) {
  const [planned] = RoveAnalysis.plan(snapshot, rules, options, false);
  const query = { id: name, ...planned.request };
  await road.bridge.call("send", query);
  const last = await road.final(name, 120000);
  assert.equal(last.error, undefined, name + ": " + last.error);
  const stored = RoveAnalysis.normalizedResult(last, snapshot.size);
  assert.ok(stored.moveInfos.length > 0, name + ": candidates");
  assert.ok(stored.rootInfo.visits > 0, name + ": visits");
  const archive = {
    format: "rove-katago-analysis", version: 1, perspective: "BLACK", snapshot, rules,
    region: options.region ?? null, engine: null, created: new Date().toISOString(),
    analysisRun: { scope: "current", seconds: options.seconds ?? 1, infinite: false, pvLength: 20, started: new Date().toISOString() },
    timing: { mode: "seconds", seconds: options.seconds ?? 1, pvLength: 20 },
    results: [{ index: snapshot.index, move: planned.move, turn: planned.turn, reset: planned.reset, result: stored,
      queryId: name, seconds: options.seconds ?? null, time: new Date().toISOString() }],
    saved: new Date().toISOString(),
  };
  const back = RoveAnalysis.validateArchive(JSON.parse(JSON.stringify(archive, null, 2)));
  assert.deepEqual(back.results[0].result, stored, name + ": archive round trip");
  assert.deepEqual([back.results[0].move, back.results[0].turn], [planned.move, planned.turn]);
  return { query, stored };
}

const snap = (sgf, size, komi, index, path) => ({ sgf, size, komi, index, path, geometry: null });

test("KataGo answers every command the bridge builds", { skip }, async () => {
  const serve = await serveKataGo();
  const road = polledBridge(httpRaw(serve.url));
  try {
    await road.bridge.call("start", {});
    await road.bridge.call("send", { id: "v", action: "query_version" });
    const version = await road.final("v", 120000);
    assert.equal(version.error, undefined, version.error);
    assert.deepEqual([version.name, version.supportsAnalysis], ["KataGo", true]);

    const cases = [
      ["9x9, Japanese, komi 6.5", snap("(;GM[1]SZ[9]KM[6.5];B[cc];W[gg];B[cg])", 9, 6.5, 3, [0, 0, 0]), "japanese"],
      ["13x13, Chinese, komi 7", snap("(;GM[1]SZ[13]KM[7];B[dd];W[jj])", 13, 7, 2, [0, 0]), "chinese"],
      ["19x19, komi 0", snap("(;GM[1]SZ[19]KM[0];B[pd];W[dp];B[pp])", 19, 0, 3, [0, 0, 0]), "japanese"],
      ["negative komi", snap("(;GM[1]SZ[9]KM[-3.5];B[ee])", 9, -3.5, 1, [0]), "chinese"],
      ["free handicap", snap("(;GM[1]SZ[19]HA[3]KM[0.5]AB[dd][pd][dp];W[pp])", 19, 0.5, 1, [0]), "japanese"],
      ["setup stones", snap("(;GM[1]SZ[9]KM[6.5]AB[cc][cd]AW[gg][gf];W[ee])", 9, 6.5, 1, [0]), "chinese"],
      ["passes", snap("(;GM[1]SZ[9]KM[6.5];B[ee];W[];B[])", 9, 6.5, 3, [0, 0, 0]), "japanese"],
      ["captures before the base", snap("(;GM[1]SZ[9]KM[6.5]XVNCAPB[4]XVNCAPW[1]AB[cc]AW[gg])", 9, 6.5, 0, []), "japanese"],
    ];
    for (const [name, snapshot, rules] of cases) {
      const { query } = await analyse(road, name, snapshot, rules);
      if (name === "free handicap") assert.ok(RoveGTP.positionCommands(query).includes("set_free_handicap D16 Q16 D4"));
      if (name === "captures before the base") assert.equal(query.komi, 9.5);
    }
    // A region of the lower left corner (avoid lists for both players): candidates stay inside.
    const corner = [];
    for (let y = 14; y < 19; y++) for (let x = 0; x < 5; x++) corner.push(y * 19 + x);
    const cornerSnap = snap("(;GM[1]SZ[19]KM[6.5];B[cp];W[dq])", 19, 6.5, 2, [0, 0]);
    const { stored } = await analyse(road, "corner region", cornerSnap, "japanese", { seconds: 0.5, region: corner });
    const inside = new Set(corner.map((p) => RoveAnalysis.gtp(p, 19)).concat("pass"));
    assert.ok(stored.moveInfos.every((m) => inside.has(m.move)), JSON.stringify(stored.moveInfos.map((m) => m.move)));
    // A position that fails on the engine ends in the engine's message; the bridge goes on.
    await road.bridge.call("send", { id: "bad", boardXSize: 9, boardYSize: 9, rules: "chinese", komi: 401, moves: [] });
    assert.equal((await road.final("bad", 60000)).error, "komi：unacceptable komi");
    await analyse(road, "after the failure", snap("(;GM[1]SZ[9]KM[7])", 9, 7, 0, []), "chinese", { seconds: 0.2 });
  } finally {
    await road.bridge.call("stop", {}).catch(() => {});
    await road.stop();
    await serve.stop();
  }
});

test("under the fallback configuration KataGo logs into the user's cache and only the newest few stay", { skip }, async () => {
  // KataGo copied into a program folder of its own, run there without a working folder.
  const program = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-katago-program-"));
  fs.copyFileSync(path.join(KATAGO_DIR, "katago"), path.join(program, "katago"));
  fs.chmodSync(path.join(program, "katago"), 0o755);
  const cache = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-katago-cache-"));
  const logs = path.join(cache, "app.zelvo.desktop", "gtp_logs");
  fs.mkdirSync(logs, { recursive: true });
  const earlier = Array.from({ length: 6 }, (_, i) => `20200101-00000${i}-00000000.log`);
  for (const name of earlier) fs.writeFileSync(path.join(logs, name), "earlier run\n");
  const serve = await serveKataGo({ exe: path.join(program, "katago"), env: { XDG_CACHE_HOME: cache }, inFolder: false });
  const road = polledBridge(httpRaw(serve.url));
  try {
    await road.bridge.call("start", {});
    await road.bridge.call("send", { id: "v", action: "query_version" });
    assert.equal((await road.final("v", 120000)).error, undefined);
    const files = fs.readdirSync(logs).sort();
    assert.deepEqual(files.slice(0, 4), earlier.slice(2), "the four newest earlier runs stay");
    assert.equal(files.length, 5);
    assert.match(fs.readFileSync(path.join(logs, files[4]), "utf8"), new RegExp(`logDir = ${logs.replace(/[.\\/]/g, "\\$&")}`));
    assert.deepEqual(fs.readdirSync(program), ["katago"], "nothing written beside the executable");
  } finally {
    await road.bridge.call("stop", {}).catch(() => {});
    await road.stop();
    await serve.stop();
    fs.rmSync(program, { recursive: true, force: true });
    fs.rmSync(cache, { recursive: true, force: true });
  }
});
