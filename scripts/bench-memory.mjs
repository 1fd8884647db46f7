#!/usr/bin/env node
// Memory of the real window (PSS from /proc/PID/smaps_rollup) for the host, the web process and the
// network process: at idle on an empty board, with a 300-move record, and with a 1.9 MB record that has
// a comment on every node and a variation at every move; and the time that record takes to be shown in
// the page beside the time its parse takes.
import fs from "node:fs";
import os from "node:os";
import { GoRules } from "../web/core/rules.js";
import { GoSgf } from "../web/core/sgf.js";
import { random, randomMoves } from "../tests/js/core/games.mjs";
import { startDesktop } from "../tests/support/desktop.mjs";

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Appends `count` random legal moves below `parent`, each commented when `pad` is a string. */
function grow(parent, position, count, rnd, pad) {
  let node = parent;
  const line = [];
  randomMoves(position, count, rnd).forEach((move, i) => {
    const props = { [move.color === GoRules.BLACK ? "B" : "W"]: [move.point === null ? "" : GoRules.encode(move.point, position.size)] };
    if (pad !== null) props.C = [`第${i + 1}手。${pad}`];
    const child = GoSgf.node(props);
    node.children.push(child);
    node = child;
    line.push({ node: child, after: move.after });
  });
  return line;
}

/** A 300-move record; with `pad`, every node commented and a `branch`-move variation below every move. */
function record(pad = null, branch = 0) {
  const root = GoSgf.create(19);
  root.props.GN = [pad === null ? "三百手" : "大きな棋譜"];
  const main = grow(root, GoRules.position(19), 300, random(7), pad);
  const r = random(11);
  let before = GoRules.position(19);
  let parent = root;
  for (const step of branch ? main : []) {
    grow(parent, before, branch, r, pad);
    parent = step.node;
    before = step.after;
  }
  return GoSgf.write(root);
}

/** A record with a variation of 20 moves at every move, its comments padded to about `bytes`. */
export function largeRecord(bytes) {
  const bare = record("", 20);
  const comments = (bare.match(/C\[/g) || []).length;
  const pad = Math.max(0, Math.floor((bytes - Buffer.byteLength(bare)) / comments / 3));
  return record("碁".repeat(pad), 20);
}

function descendants(pid) {
  const children = new Map();
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  const out = [];
  const walk = (p) => { for (const c of children.get(p) || []) { out.push(c); walk(c); } };
  walk(pid);
  return out;
}

function pssMb(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(fs.readFileSync(`/proc/${pid}/smaps_rollup`, "utf8"));
    return m ? Number(m[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

/** PSS in MB of the host, the web and the network processes (each summed over its kind). */
function memory(hostPid) {
  const sums = { host: pssMb(hostPid), web: 0, network: 0, other: 0 };
  for (const pid of descendants(hostPid)) {
    let comm = "";
    try { comm = fs.readFileSync(`/proc/${pid}/comm`, "utf8").trim(); } catch { continue; }
    const kind = /WebProcess|WebKitWebProces/.test(comm) ? "web" : /Network/.test(comm) ? "network" : "other";
    sums[kind] += pssMb(pid);
  }
  return sums;
}

const format = (m) => {
  const total = m.host + m.web + m.network + m.other;
  const other = m.other >= 0.5 ? `, other ${m.other.toFixed(0)}` : "";
  return `${total.toFixed(0)} MB (web ${m.web.toFixed(0)}, host ${m.host.toFixed(0)}, network ${m.network.toFixed(0)}${other})`;
};

/** Waits for the page to settle (timers, garbage collection), then reads the figures. */
async function settled(d) {
  await sleep(4000);
  await d.eval("await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))); return true");
  return memory(d.proc.pid);
}

// Opens `text` through the editor's own entry point and reports the parse alone and the time until the
// record is drawn (the frame after the load).
const OPEN = (text) => `
  const text = ${JSON.stringify(text)};
  const { GoImport } = await import("/formats/import.js");
  const t0 = performance.now();
  GoImport.parse(text, "bench.sgf");
  const parse = performance.now() - t0;
  const { load } = await import("/editor/loading.js");
  const start = performance.now();
  const ok = await load(text, "bench.sgf");
  await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
  return { ok, parse, shown: performance.now() - start };`;

/** WebKit processes already running on the machine: they share library pages, lowering every PSS. */
function otherWebKitProcesses() {
  let count = 0;
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (/^WebKit/.test(fs.readFileSync(`/proc/${entry}/comm`, "utf8"))) count++;
    } catch { /* gone meanwhile */ }
  }
  return count;
}

async function main() {
  const large = largeRecord(1.9e6);
  const short = record();
  console.log(`load average ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}, ${os.cpus().length} cores, ` +
    `${otherWebKitProcesses()} other WebKit processes running`);
  const rows = [];
  for (const [label, text] of [["300-move record", short], [`${(Buffer.byteLength(large) / 1e6).toFixed(2)} MB record`, large]]) {
    const d = await startDesktop();
    try {
      if (!rows.length) rows.push(`idle, empty board: ${format(await settled(d))}`);
      const timing = await d.eval(OPEN(text));
      if (!timing.ok) throw new Error(`${label} did not open`);
      const times = label === "300-move record" ? "" :
        ` — shown ${timing.shown.toFixed(0)} ms after reading (parse ${timing.parse.toFixed(0)} ms)`;
      rows.push(`${label} open: ${format(await settled(d))}${times}`);
    } finally {
      await d.stop();
    }
  }
  for (const row of rows) console.log(row);
  console.log(`load average after ${os.loadavg().map((l) => l.toFixed(1)).join(" ")}`);
}

if (process.argv[1] === new URL(import.meta.url).pathname) await main();
