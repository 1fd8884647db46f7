// A whole-game analysis in the real window with a real KataGo: 60 positions at 1 s each, timed
// from the button to "解析完了：". KataGo itself takes longer than 60 s: it answers the position
// commands (clear_cache included) and ends a stream after "stop" only after tens of milliseconds.
// So the same 60 positions are also driven straight over a KataGo started as the window started
// it, with the commands the window sent and the same timer rule (the time starts when the
// stream's header is read) and no polling; what the bridge, polling and drawing add is the
// window's time over that baseline.
// Needs a KataGo build (ZELVO_KATAGO_DIR, or ../shared/katago beside the checkout) and the built
// window; says why and exits 0 when either is missing.
//   node scripts/bench-analysis-run.mjs [seconds per position, default 1]
import { spawn } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { ZELVO_BIN, startDesktop } from "../tests/support/desktop.mjs";
import { katagoFolder } from "../tests/support/katago.mjs";
import { click, loadRecord, pane, setEngine, shippedChecked, until } from "../tests/desktop/analysis-tools.mjs";

const seconds = Number(process.argv[2] ?? 1);
const KATAGO_DIR = katagoFolder();
if (!KATAGO_DIR) {
  console.log("whole-game analysis: skipped (no KataGo build found; set ZELVO_KATAGO_DIR)");
  process.exit(0);
}
if (!fs.existsSync(ZELVO_BIN)) {
  console.log(`whole-game analysis: skipped (${ZELVO_BIN} is not built)`);
  process.exit(0);
}

// 59 moves on points of even row and column (nothing touches, nothing is captured): 60 positions.
const letters = "acegikmoqs";
const points = [];
for (let i = 0; i < 100; i++) points.push(letters[(i * 7) % 10] + letters[(i * 3 + Math.floor(i / 10)) % 10]);
const moves = [...new Set(points)].slice(0, 59);
const record = "(;GM[1]FF[4]SZ[19]KM[6.5]" + moves.map((p, i) => `;${i % 2 ? "W" : "B"}[${p}]`).join("") + ")";

const d = await startDesktop();
try {
  await shippedChecked(d);
  await setEngine(d, { exe: path.join(KATAGO_DIR, "katago"), model: path.join(KATAGO_DIR, "model.bin.gz"),
    config: "", extraArgs: "", workdir: "", name: "KataGo" });
  await loadRecord(d, record, 0);
  await click(d, "engine-connect");
  await until(d, "(p) => p.state === '● 起動中' || p.state === '起動・接続エラー'", 180000);
  const started = await pane(d);
  if (started.state !== "● 起動中") {
    console.log("whole-game analysis: skipped (KataGo did not start: " + started.status + ")");
  } else {
    await d.eval(`const field = document.getElementById("analysis-seconds");
      field.value = ${JSON.stringify(String(seconds))};
      if (field.value !== ${JSON.stringify(String(seconds))}) {
        field.value = "custom";
        field.dispatchEvent(new Event("change", { bubbles: true }));
        document.getElementById("analysis-custom").value = ${JSON.stringify(String(seconds))};
      }
      field.dispatchEvent(new Event("change", { bubbles: true }));
      return true`);
    // Time every engine request of the page: the bridge script calls the message handler it found
    // at start-up, so wrapping that handler's postMessage sees each request and its reply.
    await d.eval(`const handler = window.webkit.messageHandlers.zelvo;
      const post = handler.postMessage.bind(handler);
      window.benchTrace = [];
      handler.postMessage = async (message) => {
        const t0 = performance.now();
        const text = await post(message);
        const { action, payload } = JSON.parse(message.slice(message.indexOf("\\n") + 1));
        const entry = { action, t0, t1: performance.now() };
        if (action === "send") entry.commands = payload.commands;
        if (action === "poll") entry.lines = (JSON.parse(text).events || [])
          .filter((e) => e.type === "gtp" && !e.line.startsWith("info")).map((e) => e.line.trim());
        window.benchTrace.push(entry);
        return text;
      };
      return true`);
    const began = Date.now();
    await click(d, "analyze-all");
    await until(d, "(p) => p.status.startsWith('解析完了：') || p.status.startsWith('解析エラー')", 1200000);
    const took = (Date.now() - began) / 1000;
    const done = await pane(d);
    const trace = await d.eval("return window.benchTrace");
    const phases = phasesOf(trace);
    const direct = await directRun(engineLaunch(d.proc.pid), trace);
    console.log(`whole-game analysis, 60 positions at ${seconds} s with KataGo:`);
    console.log(`  in the window: ${took.toFixed(1)} s from the button to "${done.status}"` +
      ` (${((took / (60 * seconds) - 1) * 100).toFixed(1)} % over ${60 * seconds} s)`);
    console.log(`  KataGo driven over its pipes: ${direct.total.toFixed(1)} s` +
      ` (position commands answered in ${direct.setup.toFixed(0)} ms, stream ended ${direct.stop.toFixed(0)} ms` +
      ` after "stop", median per position)`);
    const row = (label, window, alone) => console.log(`    ${label.padEnd(44)} ${window.toFixed(0).padStart(5)} ms` +
      (alone === undefined ? "" : `   (KataGo alone ${alone.toFixed(0)} ms)`));
    console.log("  per position in the window (mean):");
    row("position commands sent → last answer read", phases.setup, direct.setupMean);
    row("answers read → kata-analyze sent", phases.toAnalyze);
    row("kata-analyze sent → stream header read", phases.header, direct.headerMean);
    row("header read → \"stop\" sent (the 1 s timer)", phases.timer);
    row("\"stop\" sent → stream end read", phases.stop, direct.stopMean);
    row("stream end read → next position sent", phases.next);
    const added = (took / direct.total - 1) * 100;
    console.log(`  added by the bridge, polling and drawing: ${(took - direct.total).toFixed(1)} s = ${added.toFixed(1)} %` +
      `  target < 5 %: ${added < 5 ? "ok" : "NOT MET"}`);
  }
} finally {
  await d.stop();
}

// How the window started its KataGo: the program, its arguments and its folder, read from /proc.
function engineLaunch(hostPid) {
  for (const pid of fs.readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid !== hostPid) continue;
      const [program, ...args] = fs.readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(0, -1);
      if (path.basename(program) === "katago") return { program, args, cwd: fs.readlinkSync(`/proc/${pid}/cwd`) };
    } catch {
      // the process ended meanwhile
    }
  }
  throw new Error("the window's KataGo process was not found");
}

// The same run without the window: KataGo started as the window started it, and the commands the
// window sent, position by position: the position commands, then kata-analyze; "stop" max(100,
// 1000 × seconds) ms after the stream's header; the next position when the stream's blank line is
// read.
async function directRun(launch, trace) {
  const withoutId = (line) => line.slice(line.indexOf(" ") + 1);
  const positions = [];
  for (const e of trace) {
    if (e.action !== "send") continue;
    if (e.commands.length > 1) positions.push({ setup: e.commands.map(withoutId) });
    else if (/ kata-analyze /.test(e.commands[0]) && positions.length) positions.at(-1).analyze = withoutId(e.commands[0]);
  }
  const child = spawn(launch.program, launch.args, { cwd: launch.cwd, stdio: ["pipe", "pipe", "ignore"] });
  let buffer = "";
  let waiter = null;
  const lines = [];
  child.stdout.on("data", (chunk) => {
    buffer += chunk;
    let at;
    while ((at = buffer.indexOf("\n")) >= 0) {
      lines.push(buffer.slice(0, at).trim());
      buffer = buffer.slice(at + 1);
    }
    if (waiter) waiter();
  });
  const next = async () => {
    while (!lines.length) await new Promise((resolve) => { waiter = resolve; });
    return lines.shift();
  };
  let id = 0;
  const send = (command) => { child.stdin.write(`${++id} ${command}\n`); return id; };
  const answer = async (want) => {
    for (;;) {
      const line = await next();
      if (line === `=${want}` || line.startsWith(`=${want} `)) { while ((await next()) !== ""); return; }
    }
  };
  try {
    await answer(send("name"));
    const setups = [];
    const headers = [];
    const stops = [];
    const began = performance.now();
    for (const position of positions.filter((p) => p.analyze)) {
      const t0 = performance.now();
      let last = 0;
      for (const c of position.setup) last = send(c);
      await answer(last);
      setups.push(performance.now() - t0);
      const t2 = performance.now();
      const analyze = send(position.analyze);
      for (;;) { const line = await next(); if (line === `=${analyze}`) break; }
      headers.push(performance.now() - t2);
      await new Promise((resolve) => setTimeout(resolve, Math.max(100, seconds * 1000)));
      const t1 = performance.now();
      send("stop");
      while ((await next()) !== "");
      stops.push(performance.now() - t1);
    }
    const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
    return { total: (performance.now() - began) / 1000, setup: median(setups), stop: median(stops),
      setupMean: mean(setups), headerMean: mean(headers), stopMean: mean(stops) };
  } finally {
    child.kill();
  }
}

function mean(v) {
  return v.reduce((a, b) => a + b, 0) / Math.max(1, v.length);
}

// Splits the page's engine requests into the steps of each position (the first is left out: it
// follows the button, not a previous position).
function phasesOf(trace) {
  const answered = (entry, command) => entry.lines?.some((l) => /^=\d+$/.test(l) && command.startsWith(l.slice(1) + " "));
  const positions = [];
  let cur = null;
  for (const e of trace) {
    if (e.action === "send" && e.commands.length > 1) { cur = { setup: e }; positions.push(cur); continue; }
    if (!cur) continue;
    if (e.action === "poll" && !cur.setupDone && answered(e, cur.setup.commands.at(-1))) cur.setupDone = e;
    else if (e.action === "send" && / kata-analyze /.test(e.commands[0])) cur.analyze = e;
    else if (e.action === "poll" && cur.analyze && !cur.header && answered(e, cur.analyze.commands[0])) cur.header = e;
    else if (e.action === "send" && / stop$/.test(e.commands[0])) cur.stop = e;
    else if (e.action === "poll" && cur.stop && !cur.end && e.lines.includes("")) cur.end = e;
  }
  const steps = { setup: [], toAnalyze: [], header: [], timer: [], stop: [], next: [] };
  for (let i = 1; i < positions.length; i++) {
    const p = positions[i], before = positions[i - 1];
    if (!p.setupDone || !p.analyze || !p.header || !p.stop || !p.end || !before.end) continue;
    steps.next.push(p.setup.t0 - before.end.t1);
    steps.setup.push(p.setupDone.t1 - p.setup.t0);
    steps.toAnalyze.push(p.analyze.t0 - p.setupDone.t1);
    steps.header.push(p.header.t1 - p.analyze.t0);
    steps.timer.push(p.stop.t0 - p.header.t1);
    steps.stop.push(p.end.t1 - p.stop.t0);
  }
  return Object.fromEntries(Object.entries(steps).map(([k, v]) => [k, mean(v)]));
}
