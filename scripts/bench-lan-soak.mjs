#!/usr/bin/env node
// Soak test of the LAN access server: `zelvo serve` with the test engine, under a mix of good,
// malformed, oversized and stalled requests from many connections and addresses (all on
// loopback), for a fixed time. Afterwards: the server still runs, its memory is back within 10 %
// of where it stood after warm-up, every good request was answered and every bad one refused
// with its status. Not part of scripts/test; run it with `scripts/bench lan-soak`.
//
//   node scripts/bench-lan-soak.mjs [--seconds S] [--stalled N]
// Default 600 s (10 minutes) and 120 stalled connections held open at any time.
import http from "node:http";
import net from "node:net";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { spawn } from "node:child_process";
import { ZELVO_BIN, TEST_ENGINE, randomLoopback } from "../tests/e2e/lan-helpers.mjs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const SECONDS = arg("--seconds", 600);
const STALLED = arg("--stalled", 120);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// --- the server -------------------------------------------------------------------------------
const ip = randomLoopback();
const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-soak-"));
fs.writeFileSync(path.join(dir, "model.bin.gz"), "not really a model");
fs.writeFileSync(path.join(dir, "engine.cfg"), "maxVisits = 10\n");
const proc = spawn(ZELVO_BIN, ["serve", "--ip", ip, "--exe", TEST_ENGINE,
  "--model", path.join(dir, "model.bin.gz"), "--config", path.join(dir, "engine.cfg")], {
  env: { ...process.env, XDG_CONFIG_HOME: path.join(dir, "config") },
  stdio: ["ignore", "pipe", "pipe"],
});
let exitInfo = null;
proc.on("exit", (code, signal) => { exitInfo = { code, signal }; });
const shareUrl = await new Promise((resolve, reject) => {
  let out = "";
  const timer = setTimeout(() => reject(new Error("no share URL within 10 s")), 10000);
  proc.stdout.on("data", (d) => {
    out += d;
    if (out.includes("\n")) { clearTimeout(timer); resolve(out.split("\n")[0].trim()); }
  });
});
const url = new URL(shareUrl);
const HOST = url.host;
const PORT = Number(url.port);
const TOKEN = url.hash.replace("#token=", "");

function rssKiB() {
  const status = fs.readFileSync(`/proc/${proc.pid}/status`, "utf8");
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
}

// --- bookkeeping ------------------------------------------------------------------------------
const stats = new Map(); // kind -> { sent, ok, wrong: [examples] }
function record(kind, ok, detail) {
  const s = stats.get(kind) ?? { sent: 0, ok: 0, wrong: [] };
  s.sent++;
  if (ok) s.ok++;
  else if (s.wrong.length < 5) s.wrong.push(detail);
  stats.set(kind, s);
}
let running = true;

// --- good clients -----------------------------------------------------------------------------
const CLIENT = "soak-phone-0123456789abcdef";
const phoneAgent = new http.Agent({ keepAlive: true, maxSockets: 2, localAddress: "127.0.4.2" });
const docAgent = new http.Agent({ keepAlive: true, maxSockets: 4, localAddress: "127.0.4.1" });

function httpRequest(agent, method, target, headers, body) {
  return new Promise((resolve) => {
    const req = http.request({ host: ip, port: PORT, path: target, method, agent,
      headers: { Host: HOST, ...headers, ...(body !== undefined ? { "Content-Length": Buffer.byteLength(body) } : {}) },
    }, (res) => {
      const chunks = [];
      res.on("data", (d) => chunks.push(d));
      res.on("end", () => resolve({ status: res.statusCode, text: Buffer.concat(chunks).toString("utf8") }));
      res.on("error", (e) => resolve({ status: 0, text: String(e) }));
    });
    req.setTimeout(20000, () => req.destroy(new Error("timeout")));
    req.on("error", (e) => resolve({ status: 0, text: String(e) }));
    req.end(body);
  });
}

const engineCall = (action, payload = {}) => httpRequest(phoneAgent, "POST", "/api/engine", {
  "Content-Type": "application/json", "X-Rove-Token": TOKEN, "X-Rove-Client": CLIENT,
}, JSON.stringify({ action, payload }));

const pollTimes = [];
async function phone() {
  let id = 1;
  let turn = 0;
  while (running) {
    const t0 = performance.now();
    const r = await engineCall("poll");
    pollTimes.push(performance.now() - t0);
    const ok = r.status === 200 && JSON.parse(r.text).ok === true;
    record("good: engine poll", ok, `${r.status} ${r.text.slice(0, 200)}`);
    if (++turn % 50 === 0) {
      const line = (turn / 50) % 2 ? `${id++} kata-analyze 10` : `${id++} stop`;
      const s = await engineCall("send", { commands: [`${id++} boardsize 19`, line] });
      record("good: engine send", s.status === 200, `${s.status} ${s.text.slice(0, 200)}`);
    }
    await sleep(20);
  }
  const stopped = await engineCall("stop");
  record("good: engine stop", stopped.status === 200, stopped.text.slice(0, 200));
}

async function documents() {
  const targets = ["/", "/ready.js?v=66", "/app.css", "//index.html", "/core/rules.js"];
  let i = 0;
  while (running) {
    const r = await httpRequest(docAgent, "GET", targets[i++ % targets.length], {});
    record("good: document", r.status === 200 && r.text.length > 0, `${r.status}`);
    await sleep(5);
  }
}

// --- bad clients (raw sockets) ----------------------------------------------------------------
// Sends `bytes`, reads until the server closes or one whole answer has arrived; the status.
function raw(bytes, localAddress) {
  return new Promise((resolve) => {
    const socket = net.connect({ host: ip, port: PORT, localAddress });
    let data = Buffer.alloc(0);
    const done = (status) => { socket.destroy(); resolve(status); };
    socket.setTimeout(20000, () => done(-1));
    socket.on("error", () => done(statusOf(data)));
    socket.on("data", (d) => {
      data = Buffer.concat([data, d]);
      const text = data.toString("latin1");
      const end = text.indexOf("\r\n\r\n");
      if (end < 0) return;
      const length = /\r\ncontent-length: *(\d+)/i.exec(text.slice(0, end));
      if (length && data.length >= end + 4 + Number(length[1])) done(statusOf(data));
    });
    socket.on("end", () => done(statusOf(data)));
    socket.write(bytes);
  });
}
const statusOf = (data) => Number(/^HTTP\/1\.1 (\d{3})/.exec(data.toString("latin1"))?.[1] ?? 0);

const engineHead = (extra = "") => `POST /api/engine HTTP/1.1\r\nHost: ${HOST}\r\n` +
  `X-Rove-Token: ${TOKEN}\r\nX-Rove-Client: soak-other-0123456789abcdef\r\n${extra}`;
const withBody = (body) => engineHead(`Content-Length: ${Buffer.byteLength(body)}\r\n\r\n`) + body;

const MALFORMED = [
  ["no version", "GET /\r\n\r\n", 400],
  ["space in a header name", `GET / HTTP/1.1\r\nHost: ${HOST}\r\nBad Name: x\r\n\r\n`, 400],
  ["two framings", engineHead("Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n"), 400],
  ["two lengths", engineHead("Content-Length: 5\r\nContent-Length: 6\r\n\r\n"), 400],
  ["foreign Host", `GET / HTTP/1.1\r\nHost: evil.example:${PORT}\r\n\r\n`, 403],
  ["foreign Origin", `GET / HTTP/1.1\r\nHost: ${HOST}\r\nOrigin: http://evil.example\r\n\r\n`, 403],
  ["wrong token", `POST /api/engine HTTP/1.1\r\nHost: ${HOST}\r\nX-Rove-Token: nope\r\nContent-Length: 2\r\n\r\n{}`, 403],
  ["method", `DELETE / HTTP/1.1\r\nHost: ${HOST}\r\n\r\n`, 405],
  ["no such document", `GET /nothing HTTP/1.1\r\nHost: ${HOST}\r\n\r\n`, 404],
  ["head too large", `GET / HTTP/1.1\r\nHost: ${HOST}\r\nX-Long: ${"a".repeat(20000)}\r\n\r\n`, 431],
  // Engine requests refused by the rules while the phone holds the engine (another client id).
  ["other phone", withBody('{"action":"poll"}'), 400],
  ["not JSON", withBody("{nope"), 400],
  ["nested 100,000 deep", withBody("[".repeat(100000) + "]".repeat(100000)), 400],
];
const big = Buffer.alloc(3145729, 0x20);
const OVERSIZED = [
  ["body one byte over 3 MiB", () => Buffer.concat([Buffer.from(engineHead(`Content-Length: ${big.length}\r\n\r\n`)), big]), 400],
  ["declared 4 GB", () => engineHead("Content-Length: 4000000000\r\n\r\n{"), 400],
  ["chunked over 3 MiB", () => {
    const parts = [Buffer.from(engineHead("Transfer-Encoding: chunked\r\n\r\n"))];
    for (let at = 0; at < big.length; at += 65536) {
      const n = Math.min(65536, big.length - at);
      parts.push(Buffer.from(n.toString(16) + "\r\n"), big.subarray(at, at + n), Buffer.from("\r\n"));
    }
    parts.push(Buffer.from("0\r\n\r\n"));
    return Buffer.concat(parts);
  }, 400],
];

async function malformed() {
  let i = 0;
  while (running) {
    const [name, bytes, want] = MALFORMED[i++ % MALFORMED.length];
    const got = await raw(bytes, "127.0.4.3");
    record(`bad: ${name} → ${want}`, got === want, `got ${got}`);
    await sleep(10);
  }
}

async function oversized() {
  let i = 0;
  while (running) {
    const [name, make, want] = OVERSIZED[i++ % OVERSIZED.length];
    const got = await raw(make(), "127.0.4.4");
    record(`bad: ${name} → ${want}`, got === want, `got ${got}`);
    await sleep(200);
  }
}

// Connections that send half a request and stall; the server must close each (at its deadline).
let stalledOpen = 0;
async function stalled(slot) {
  const localAddress = `127.0.5.${1 + (slot % 12)}`;
  while (running) {
    const t0 = performance.now();
    const closed = await new Promise((resolve) => {
      const socket = net.connect({ host: ip, port: PORT, localAddress });
      stalledOpen++;
      let settled = false;
      const end = (value) => { if (!settled) { settled = true; stalledOpen--; socket.destroy(); resolve(value); } };
      socket.setTimeout(30000, () => end(false));
      socket.on("error", () => end(true));
      socket.on("end", () => end(true));
      socket.on("close", () => end(true));
      socket.on("data", () => {});
      socket.write(`GET /ready.js HTTP/1.1\r\nHost: ${HOST}\r\nUser-Agent: hal`);
    });
    record("bad: stalled half request → closed", closed, `after ${Math.round(performance.now() - t0)} ms`);
  }
}

// --- run --------------------------------------------------------------------------------------
console.log(`LAN server soak: ${SECONDS} s against zelvo serve on ${ip}, ${STALLED} stalled connections held`);
// The phone holds the engine throughout, so engine requests of any other client are refused.
const started = await engineCall("start");
record("good: engine start", started.status === 200, started.text.slice(0, 200));
const workers = [phone(), documents(), malformed(), oversized()];
await sleep(3000);
const rssWarm = rssKiB();
for (let i = 0; i < STALLED; i++) workers.push(stalled(i));
const t0 = Date.now();
let rssPeak = rssWarm;
while (Date.now() - t0 < SECONDS * 1000 && exitInfo === null) {
  await sleep(Math.min(5000, SECONDS * 1000));
  rssPeak = Math.max(rssPeak, rssKiB());
}
running = false;
await Promise.all(workers);
phoneAgent.destroy();
docAgent.destroy();
await sleep(2000); // the last closes settle
const crashed = exitInfo !== null;
const rssEnd = crashed ? 0 : rssKiB();

// --- report -----------------------------------------------------------------------------------
let failures = 0;
for (const [kind, s] of [...stats].sort()) {
  const bad = s.sent - s.ok;
  failures += bad;
  console.log(`  ${kind.padEnd(46)} ${String(s.sent).padStart(8)} sent, ${bad} wrong${bad ? " e.g. " + s.wrong.join("; ") : ""}`);
}
pollTimes.sort((a, b) => a - b);
const pct = (p) => pollTimes[Math.min(pollTimes.length - 1, Math.ceil(p * pollTimes.length) - 1)] ?? NaN;
const total = [...stats.values()].reduce((n, s) => n + s.sent, 0);
console.log(`  requests ${total} in ${SECONDS} s; poll latency p50 ${pct(0.5).toFixed(2)} ms, p99 ${pct(0.99).toFixed(2)} ms, max ${pollTimes.at(-1)?.toFixed(2)} ms`);
console.log(`  memory (RSS) after warm-up ${rssWarm} KiB, peak ${rssPeak} KiB, at the end ${rssEnd} KiB`);
const memoryOk = !crashed && rssEnd <= rssWarm * 1.1;
console.log(`  server ${crashed ? `DIED (${JSON.stringify(exitInfo)})` : "still running"}; memory ${memoryOk ? "within" : "NOT within"} 10 %; ${failures} wrong answers`);
if (!crashed) proc.kill("SIGTERM");
await new Promise((r) => (exitInfo ? r() : proc.on("exit", r)));
fs.rmSync(dir, { recursive: true, force: true });
const pass = !crashed && memoryOk && failures === 0;
console.log(`  soak: ${pass ? "passed" : "FAILED"}`);
process.exit(pass ? 0 : 1);
