// The phone page in Chromium against a real `zelvo serve`: a 390×844 viewport, and an in-page GTP
// bridge over `RoveRemote.call`, polled every 50 ms like the analysis controller polls its slot.
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { launchChromium } from "../support/chromium.mjs";
import { ZELVO_BIN, randomLoopback } from "./lan-helpers.mjs";

export const PHONE = { viewport: { width: 390, height: 844 }, deviceScaleFactor: 2, isMobile: true, hasTouch: true };

export const launchPhone = () => launchChromium(PHONE);

/** Opens `url` in a new tab of `context` and waits until every page script has run. */
export async function openPhone(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  return { page, errors };
}

/** `RoveRemote.call(action, payload)` in the page: {result} or {error: message}. */
export function remoteCall(page, action, payload) {
  return page.evaluate(async ([a, p]) => {
    try {
      return { result: await globalThis.RoveRemote.call(a, p) };
    } catch (e) {
      return { error: e.message };
    }
  }, [action, payload]);
}

/** Calls until the answer has no error (the server may need a moment), at most `ms`. */
export async function remoteCallUntil(page, action, payload, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const answer = await remoteCall(page, action, payload);
    if (!answer.error || Date.now() > end) return answer;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

/** Starts an in-page bridge over `RoveRemote.call` with its 50 ms poll loop, as `window.__road`. */
export function installRoad(page) {
  return page.evaluate(() => {
    const road = { bridge: globalThis.RoveGTP.Bridge(globalThis.RoveRemote.call), events: [], errors: [], running: true };
    road.loop = (async () => {
      while (road.running) {
        try {
          const reply = await road.bridge.call("poll", {});
          road.events.push(...reply.events);
        } catch (e) {
          road.errors.push(e.message);
        }
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    })();
    window.__road = road;
  });
}

/** Runs `commands` through the page's bridge: their answers, or {error}. */
export function roadCommands(page, commands) {
  return page.evaluate(async (list) => {
    try {
      return { answers: await window.__road.bridge.commands(list) };
    } catch (e) {
      return { error: e.message };
    }
  }, commands);
}

/**
 * `zelvo serve` with a real KataGo from `folder` and Zelvo's own fallback configuration;
 * resolves once the share URL has been printed.
 */
export async function serveKataGo(folder) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-remote-katago-"));
  const proc = spawn(ZELVO_BIN, ["serve", "--ip", randomLoopback(), "--exe", path.join(folder, "katago"),
    "--model", path.join(folder, "model.bin.gz"), "--workdir", dir], {
    env: { ...process.env, XDG_CONFIG_HOME: path.join(dir, "config") }, stdio: ["ignore", "pipe", "pipe"],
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
  const stop = async () => {
    if (proc.exitCode === null && proc.signalCode === null) proc.kill("SIGTERM");
    await exited;
    fs.rmSync(dir, { recursive: true, force: true });
  };
  return { url, stop };
}
