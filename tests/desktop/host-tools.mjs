// Helpers of the desktop host tests: the drag-source program, xdotool, and waiting for the page.
import { spawn, execFileSync } from "node:child_process";
import readline from "node:readline";
import path from "node:path";
import { ZELVO_BIN } from "../support/desktop.mjs";

const BUILD = path.resolve(path.dirname(ZELVO_BIN), "..");
export const DRAG_SOURCE = process.env.ZELVO_DRAG_SOURCE
  || path.join(BUILD, "tests", "cpp", "host-commands", "zelvo-drag-source");
export const TEST_ENGINE = process.env.ZELVO_TEST_ENGINE
  || path.join(BUILD, "tests", "test-engine", "zelvo-test-engine");

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export function xdotool(d, ...args) {
  return execFileSync("xdotool", args.map(String), { env: d.xvfb.env }).toString().trim();
}

/** The window id of Zelvo's main window. */
export function mainWindow(d) {
  return xdotool(d, "search", "--onlyvisible", "--name", "^Zelvo$").split("\n")[0];
}

/** Asks the main window to close as a window manager's close button does. */
export function requestClose(d) {
  execFileSync(DRAG_SOURCE, ["--close", mainWindow(d)], { env: d.xvfb.env });
}

/** Starts the drag source with `files`; resolves once its window is shown. */
export async function startDragSource(d, files) {
  const proc = spawn(DRAG_SOURCE, files, { env: d.xvfb.env, stdio: ["ignore", "pipe", "inherit"] });
  const lines = readline.createInterface({ input: proc.stdout });
  const waiters = [];
  lines.on("line", (line) => waiters.shift()?.(line));
  const next = () => new Promise((resolve) => waiters.push(resolve));
  await next();  // "ready"
  return {
    /** Presses inside the source, moves along `points` and releases at the last one. */
    async drag(points) {
      const done = next();
      xdotool(d, "mousemove", 75, 75);
      await sleep(100);
      xdotool(d, "mousedown", 1);
      for (const [x, y] of [[85, 85], [100, 100], ...points]) {
        xdotool(d, "mousemove", x, y);
        await sleep(150);
      }
      xdotool(d, "mouseup", 1);
      await Promise.race([done, sleep(5000)]);
    },
    stop() { proc.kill(); },
  };
}

/** Polls `script` in the page until it returns a truthy value. */
export async function waitFor(d, script, timeout = 10000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await d.eval(script);
    if (value || Date.now() > end) return value;
    await sleep(100);
  }
}

/** Sends one test-hook line that queries or answers the native dialog now open. */
export function dialog(d, request) {
  return new Promise((resolve, reject) => {
    const id = `dialog-${Math.random()}`;
    const onLine = (chunk) => {
      for (const line of String(chunk).split("\n")) {
        try {
          const msg = JSON.parse(line);
          if (msg.id === id) {
            d.proc.stdout.off("data", onLine);
            msg.ok ? resolve(msg.value) : reject(new Error(msg.error));
          }
        } catch { /* another message */ }
      }
    };
    d.proc.stdout.on("data", onLine);
    d.proc.stdin.write(JSON.stringify({ id, dialog: request }) + "\n");
  });
}

/** Waits until a native dialog of `kind` is open and returns what the hook reports of it. */
export async function waitForDialog(d, kind) {
  for (let i = 0; i < 100; i++) {
    const shown = await dialog(d, { action: "query" });
    if (shown.kind === kind) return shown;
    await sleep(100);
  }
  throw new Error(`no ${kind} dialog`);
}
