// Drives a real KataGo over GTP for opt-in checks, started with the command line the engine service
// uses for a match (fallback configuration, the fixed overrides, resignation off).
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

export { katagoFolder } from "../../support/katago.mjs";

const ROOT = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../..");

/** The application's fallback GTP configuration, as the engine service writes it. */
function fallbackConfig() {
  const source = fs.readFileSync(path.join(ROOT, "engine-service/src/builtin_config.cpp"), "utf8");
  const match = /R"CFG\(([\s\S]*?)\)CFG"/.exec(source);
  if (!match) throw new Error("fallback configuration not found");
  return match[1];
}

/**
 * Starts KataGo; resolves to a client with `send(command)` → {ok, text, ms} (text: the answer after
 * "=ID" and its following lines up to the blank line; ms: from the header to the end) and `close()`.
 * Rejects with the reason when the engine does not answer within `timeout` ms.
 */
export async function startKataGo(folder, { timeout = 30000 } = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-katago-"));
  const config = path.join(work, "default_gtp.cfg");
  fs.writeFileSync(config, fallbackConfig());
  const child = spawn(path.join(folder, "katago"), [
    "gtp", "-model", path.join(folder, "model.bin.gz"), "-config", config,
    "-override-config", "reportAnalysisWinratesAs=BLACK,analysisPVLen=30,ponderingEnabled=false,rootSymmetryPruning=false",
    "-override-config", "allowResignation=false",
  ], { cwd: work, stdio: ["pipe", "pipe", "pipe"] });
  child.stdin.on("error", () => {}); // an engine that died is reported by its exit
  let stderr = "";
  child.stderr.on("data", (chunk) => { stderr = (stderr + chunk).slice(-4000); });
  let buffer = "";
  let pending = null; // { id, lines, ok, header, started, resolve }
  let nextId = 1;
  let exited = null;
  const exitWaiters = [];
  child.on("exit", (code, signal) => {
    exited = { code, signal };
    pending?.reject?.(new Error(`KataGo ended (${code ?? signal}): ${stderr.trim().split("\n").pop()}`));
    for (const fn of exitWaiters) fn();
  });
  child.on("error", (error) => {
    exited = exited ?? { error };
    pending?.reject?.(error);
    for (const fn of exitWaiters) fn();
  });
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    buffer += chunk;
    let cut;
    while ((cut = buffer.indexOf("\n")) >= 0) {
      const line = buffer.slice(0, cut).replace(/\r$/, "");
      buffer = buffer.slice(cut + 1);
      if (!pending) continue;
      if (pending.header === null) {
        const head = /^([=?])(\d+)\s?(.*)$/.exec(line);
        if (!head || Number(head[2]) !== pending.id) continue;
        pending.header = performance.now();
        pending.ok = head[1] === "=";
        if (head[3] !== "") pending.lines.push(head[3]);
      } else if (line === "") {
        const done = pending;
        pending = null;
        done.resolve({ ok: done.ok, text: done.lines.join("\n"), ms: performance.now() - done.header });
      } else {
        pending.lines.push(line);
      }
    }
  });
  const send = (command) => new Promise((resolve, reject) => {
    if (exited) return reject(new Error("KataGo has ended"));
    const id = nextId++;
    pending = { id, lines: [], ok: false, header: null, resolve, reject };
    child.stdin.write(`${id} ${command}\n`);
    return undefined;
  });
  const close = async () => {
    if (!exited) {
      const gone = new Promise((resolve) => exitWaiters.push(resolve));
      child.stdin.end();
      const timer = setTimeout(() => child.kill("SIGKILL"), 5000);
      await gone;
      clearTimeout(timer);
    }
    fs.rmSync(work, { recursive: true, force: true });
  };
  try {
    let timer;
    const answer = await Promise.race([
      send("name"),
      new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`no answer within ${timeout} ms`)), timeout); }),
    ]);
    clearTimeout(timer);
    if (!answer.ok || !/katago/i.test(answer.text)) throw new Error(`unexpected name answer: ${answer.text}`);
  } catch (error) {
    child.kill("SIGKILL");
    await close();
    throw error;
  }
  return { send, close };
}
