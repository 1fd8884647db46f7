// The analysis pane around the program's launch and window: the shipped engine in "engines/eigen"
// beside the program (missing files named; otherwise started by itself once per launch), and a
// whole-game analysis that goes on while the window is minimised.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ROOT } from "../support/serve-web.mjs";

const BUILD = path.join(ROOT, "build");
const BUILT = path.resolve(process.env.ZELVO_BIN || path.join(BUILD, "host", "zelvo"));
const ENGINE = process.env.ZELVO_TEST_ENGINE || path.join(BUILD, "tests", "test-engine", "zelvo-test-engine");

// The program copied into a folder of its own, beside an "engines/eigen" holding the test engine.
const program = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-shipped-"));
const eigen = path.join(program, "engines", "eigen");
fs.mkdirSync(eigen, { recursive: true });
fs.copyFileSync(BUILT, path.join(program, "zelvo"));
fs.chmodSync(path.join(program, "zelvo"), 0o755);
fs.copyFileSync(ENGINE, path.join(eigen, "katago"));
fs.chmodSync(path.join(eigen, "katago"), 0o755);
fs.writeFileSync(path.join(eigen, "model.bin.gz"), "model");
process.env.ZELVO_BIN = path.join(program, "zelvo");
const { startDesktop } = await import("../support/desktop.mjs");
const { sleep, xdotool, mainWindow } = await import("./host-tools.mjs");
const { click, loadRecord, pane, until } = await import("./analysis-tools.mjs");

const configHome = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-shipped-config-"));

test("the shipped engine: missing files are named; put back, it starts by itself once per launch", async () => {
  let d = await startDesktop({ configHome });
  try {
    await until(d, "(p) => p.error !== null");
    const p = await pane(d);
    assert.equal(p.status, "同梱エンジンのファイルが不足しています：default_gtp.cfg。ZIPをすべて展開してください。");
    assert.equal(p.state, "起動・接続エラー");
    await sleep(1000);
    assert.equal(await d.eval("return (await RoveAnalysisControl.rawCall('poll', {})).running"), false);
  } finally {
    await d.stop();
  }
  fs.writeFileSync(path.join(eigen, "default_gtp.cfg"), "logToStderr = false\n");
  d = await startDesktop({ configHome });
  try {
    await until(d, "(p) => p.state === '● 起動中'");
    assert.equal((await pane(d)).name, "KataGo Eigen（CPU）");
    assert.equal(await d.eval(`return document.getElementById("engine-exe").value`), path.join(eigen, "katago"));
    // A reload is the same launch: the page going away stops the engine, and it stays stopped.
    await d.eval("setTimeout(() => location.reload(), 0); return true");
    await sleep(1500);
    await until(d, "(p) => p.state === '未接続'");
    await sleep(1500);
    assert.equal((await pane(d)).state, "未接続");
    assert.equal(await d.eval("return (await RoveAnalysisControl.rawCall('poll', {})).running"), false);
  } finally {
    await d.stop();
  }
});

test("a program with no engine beside it starts quietly, with the texts of its platform", async () => {
  const bare = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-bare-"));
  fs.copyFileSync(BUILT, path.join(bare, "zelvo"));
  fs.chmodSync(path.join(bare, "zelvo"), 0o755);
  const d = await startDesktop({ bin: path.join(bare, "zelvo"), configHome: fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-bare-config-")) });
  try {
    // Once the host's answer about the engine folder has been read:
    await d.eval(`await (await import("./analysis/engines.js")).EngineSettings.init(); return true`);
    const p = await pane(d);
    assert.deepEqual([p.error, p.state, p.name], [null, "未接続", "未接続"]);
    assert.equal(await d.eval("return window.zelvoHost.platform"), "linux");
    assert.match(await d.eval(`return [...document.querySelectorAll("#mobile-share .share-note")].map((p) => p.textContent).join("\\n")`), /hostname -I/);
    assert.match(await d.eval(`return document.getElementById("engine-route-note").textContent`), /libzip/);
  } finally {
    await d.stop();
  }
});

function windowManager(d) {
  try {
    execFileSync("which", ["openbox"]);
  } catch {
    return null;
  }
  const wm = spawn("openbox", ["--sm-disable"], { env: d.xvfb.env, stdio: "ignore" });
  return wm;
}

test("a whole-game analysis goes on while the window is minimised", async (t) => {
  fs.writeFileSync(path.join(eigen, "default_gtp.cfg"), "logToStderr = false\n");
  const d = await startDesktop({ configHome });
  const wm = windowManager(d);
  if (!wm) {
    await d.stop();
    t.skip("no window manager to minimise the window (install openbox)");
    return;
  }
  try {
    await until(d, "(p) => p.state === '● 起動中'");
    await loadRecord(d, "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc];W[gg];B[cg];W[gc])", 0);
    await d.eval(`document.getElementById("analysis-seconds").value = "1"; return true`);
    await click(d, "analyze-all");
    await until(d, "(p) => p.indexes.length >= 1");
    await sleep(500);
    xdotool(d, "windowminimize", mainWindow(d));
    const hidden = await (async () => {
      for (let i = 0; i < 50; i++) {
        const state = await d.eval("return document.visibilityState");
        if (state === "hidden") return true;
        await sleep(100);
      }
      return false;
    })();
    t.diagnostic(`minimised window: document.visibilityState ${hidden ? "hidden" : "visible"}`);
    await until(d, "(p) => !p.analyzing", 60000);
    const p = await pane(d);
    assert.match(p.status, /^解析完了：5 ／ /);
    assert.deepEqual(p.progress, { state: "done", done: 5, total: 5 });
    assert.equal(p.state, "● 起動中");
  } finally {
    wm.kill();
    await d.stop();
  }
});
