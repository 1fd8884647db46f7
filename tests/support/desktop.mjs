// Drives the real desktop window: starts `zelvo --test-hook` on a private Xvfb display, waits for the
// page to report ready, and evaluates scripts in the page through the hook (one JSON line each way).
import { spawn } from "node:child_process";
import readline from "node:readline";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startXvfb } from "./xvfb.mjs";
import { ROOT } from "./serve-web.mjs";

export const ZELVO_BIN = path.resolve(process.env.ZELVO_BIN || path.join(ROOT, "build", "host", "zelvo"));

/**
 * `bin` runs another build of the program (an installed one); `cwd` is the folder it starts in;
 * `screen` sets the virtual screen's size.
 */
export async function startDesktop({ args = [], env = {}, configHome, bin = ZELVO_BIN, cwd, screen } = {}) {
  const xvfb = await startXvfb(screen);
  const home = configHome ?? fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-config-"));
  const proc = spawn(bin, ["--test-hook", ...args], {
    cwd,
    env: { ...xvfb.env, XDG_CONFIG_HOME: home, ...env },
    stdio: ["pipe", "pipe", "pipe"],
  });
  let stderr = "";
  proc.stderr.on("data", (d) => { stderr += d; });
  const pending = new Map();
  const events = [];
  let readyResolve;
  const ready = new Promise((resolve) => { readyResolve = resolve; });
  readline.createInterface({ input: proc.stdout }).on("line", (line) => {
    let msg;
    try { msg = JSON.parse(line); } catch { return; }
    if (msg.event) {
      events.push(msg);
      if (msg.event === "ready") readyResolve();
    } else if (pending.has(msg.id)) {
      const { resolve, reject } = pending.get(msg.id);
      pending.delete(msg.id);
      msg.ok ? resolve(msg.value) : reject(new Error(msg.error));
    }
  });
  const exited = new Promise((resolve) => proc.once("exit", (code, signal) => resolve({ code, signal })));
  exited.then(() => {
    for (const { reject } of pending.values()) reject(new Error(`zelvo exited\n${stderr}`));
    pending.clear();
  });
  let nextId = 1;
  const desktop = {
    proc, xvfb, events, exited, configHome: home,
    get stderr() { return stderr; },
    /** Runs `script` as the body of an async function in the page and returns its JSON-able result. */
    eval(script) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        proc.stdin.write(JSON.stringify({ id, script }) + "\n");
      });
    },
    screenshot: (name) => xvfb.screenshot(name),
    async stop() {
      if (proc.exitCode === null && proc.signalCode === null) {
        proc.kill("SIGTERM");
        const timer = setTimeout(() => proc.kill("SIGKILL"), 5000);
        await exited;
        clearTimeout(timer);
      }
      await xvfb.stop();
      if (!configHome) fs.rmSync(home, { recursive: true, force: true });
    },
  };
  // Generous: with the browser tests running beside these on a loaded machine, WebKit's start-up
  // alone has taken over 30 s.
  const timeout = new Promise((_, reject) =>
    setTimeout(() => reject(new Error(`zelvo did not report ready\n${stderr}`)), 120000).unref());
  const early = exited.then(({ code }) => { throw new Error(`zelvo exited with ${code}\n${stderr}`); });
  try {
    await Promise.race([ready, timeout, early]);
  } catch (e) {
    await desktop.stop();
    throw e;
  }
  return desktop;
}
