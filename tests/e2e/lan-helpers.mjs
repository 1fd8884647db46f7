// Starts `zelvo serve` on a random 127.x.y.z address (port 47832) with the test engine as the
// phone's engine, in a throw-away data folder; resolves once the share URL has been printed.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
export const ZELVO_BIN = process.env.ZELVO_BIN || path.join(ROOT, "build", "host", "zelvo");
export const TEST_ENGINE = process.env.ZELVO_TEST_ENGINE ||
  path.join(ROOT, "build", "tests", "test-engine", "zelvo-test-engine");

/** A loopback address other tests are unlikely to use at the same time. */
export function randomLoopback() {
  const n = () => 1 + Math.floor(Math.random() * 253);
  return `127.${n()}.${n()}.${1 + n()}`;
}

export async function startServe({ ip = randomLoopback(), extraArgs = [] } = {}) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-serve-"));
  fs.writeFileSync(path.join(dir, "model.bin.gz"), "not really a model");
  fs.writeFileSync(path.join(dir, "engine.cfg"), "maxVisits = 10\n");
  const configHome = path.join(dir, "config");
  const args = ["serve", "--ip", ip, "--exe", TEST_ENGINE,
    "--model", path.join(dir, "model.bin.gz"), "--config", path.join(dir, "engine.cfg"),
    ...extraArgs.flatMap((a) => ["--arg", a])];
  const proc = spawn(ZELVO_BIN, args, {
    env: { ...process.env, XDG_CONFIG_HOME: configHome },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let stderr = "";
  proc.stderr.on("data", (d) => { stderr += d; });
  const exited = new Promise((resolve) => proc.on("exit", (code, signal) => resolve({ code, signal })));
  const url = await new Promise((resolve, reject) => {
    let out = "";
    // Generous: the machine may be busy. A server that never prints is killed, not left behind.
    const timer = setTimeout(() => {
      proc.kill("SIGKILL");
      reject(new Error("no share URL within 60 s: " + stderr));
    }, 60000);
    proc.stdout.on("data", (d) => {
      out += d;
      const line = out.split("\n")[0];
      if (out.includes("\n")) { clearTimeout(timer); resolve(line.trim()); }
    });
    exited.then(({ code }) => { clearTimeout(timer); reject(new Error(`zelvo serve exited (${code}): ${stderr}`)); });
  });
  const stop = async () => {
    if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGTERM");
    const result = await exited;
    fs.rmSync(dir, { recursive: true, force: true });
    return result;
  };
  return { url, ip, configHome, stop, stderr: () => stderr };
}
