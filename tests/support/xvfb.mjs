// A private Xvfb display for one test, and screenshots of it.
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";
import { ROOT } from "./serve-web.mjs";

export const ARTIFACTS = path.join(ROOT, "tests", "artifacts");

export async function startXvfb({ width = 1920, height = 1080 } = {}) {
  const proc = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"], {
    stdio: ["ignore", "pipe", "ignore"],
  });
  const number = await new Promise((resolve, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error("Xvfb did not start")), 30000);
    proc.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) { clearTimeout(timer); resolve(text.trim()); }
    });
    proc.on("exit", (code) => { clearTimeout(timer); reject(new Error(`Xvfb exited with ${code}`)); });
  });
  const display = `:${number}`;
  return {
    display,
    env: { ...process.env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: "disabled:" },
    /** Writes a PNG of the whole screen to tests/artifacts/NAME.png and returns its path. */
    screenshot(name) {
      fs.mkdirSync(ARTIFACTS, { recursive: true });
      const file = path.join(ARTIFACTS, `${name}.png`);
      execFileSync("import", ["-window", "root", file], { env: { ...process.env, DISPLAY: display } });
      return file;
    },
    async stop() {
      if (proc.exitCode === null) {
        proc.kill("SIGTERM");
        await new Promise((r) => proc.once("exit", r));
      }
    },
  };
}
