#!/usr/bin/env node
// Benchmark of the LAN access server: engine polls per second from one keep-alive client on
// loopback, and their latency percentiles. Starts `zelvo serve` with the test engine on a random
// 127.x.y.z address, connects as a phone ("start"), then polls as fast as one client can.
//
//   node scripts/bench-lan.mjs [--requests N] [--seconds S]
// Needs build/host/zelvo and the test engine (or ZELVO_BIN / ZELVO_TEST_ENGINE).
import http from "node:http";
import { startServe } from "../tests/e2e/lan-helpers.mjs";

const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const REQUESTS = arg("--requests", 20000);
const SECONDS = arg("--seconds", 20);
const WARMUP = 500;

const server = await startServe();
const { host, port } = new URL(server.url);
const token = new URL(server.url).hash.replace("#token=", "");
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
const client = "bench-client-0123456789abcdef";

function call(action, payload = {}) {
  const body = JSON.stringify({ action, payload });
  return new Promise((resolve, reject) => {
    const req = http.request({
      host: new URL(server.url).hostname, port: Number(port), path: "/api/engine", method: "POST",
      agent,
      headers: {
        Host: host, "Content-Type": "application/json", "Content-Length": Buffer.byteLength(body),
        "X-Rove-Token": token, "X-Rove-Client": client,
      },
    }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (d) => { text += d; });
      res.on("end", () => resolve({ status: res.statusCode, text }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

try {
  const started = await call("start");
  if (started.status !== 200) throw new Error("start failed: " + started.text);
  for (let i = 0; i < WARMUP; i++) await call("poll");

  const latencies = [];
  const t0 = process.hrtime.bigint();
  const limit = t0 + BigInt(SECONDS) * 1000000000n;
  while (latencies.length < REQUESTS && process.hrtime.bigint() < limit) {
    const s = process.hrtime.bigint();
    const r = await call("poll");
    latencies.push(Number(process.hrtime.bigint() - s) / 1e6);
    if (r.status !== 200) throw new Error(`poll failed (${r.status}): ${r.text}`);
  }
  const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
  await call("stop");

  latencies.sort((a, b) => a - b);
  const pct = (p) => latencies[Math.min(latencies.length - 1, Math.ceil(p * latencies.length) - 1)];
  const rate = latencies.length / elapsed;
  console.log(`LAN server polls: ${latencies.length} requests in ${elapsed.toFixed(2)} s, one keep-alive client`);
  console.log(`  throughput ${rate.toFixed(0)} polls/s`);
  console.log(`  latency p50 ${pct(0.5).toFixed(3)} ms, p99 ${pct(0.99).toFixed(3)} ms, max ${latencies.at(-1).toFixed(3)} ms`);
  console.log(`  target: >= 2000 polls/s and p99 < 5 ms: ${rate >= 2000 && pct(0.99) < 5 ? "met" : "NOT met"}`);
} finally {
  agent.destroy();
  await server.stop();
}
