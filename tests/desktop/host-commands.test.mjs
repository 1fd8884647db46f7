// The host commands through the real bridge: engine requests against the test engine, the save,
// print and engine-file dialogs (answered through the test hook), and the close protocol.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDesktop, ZELVO_BIN } from "../support/desktop.mjs";
import { TEST_ENGINE, dialog, requestClose, sleep, waitFor, waitForDialog } from "./host-tools.mjs";


const invoke = (command, args) =>
  `return await window.zelvoHost.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)})`;
const failure = (command, args) =>
  `try { await window.zelvoHost.invoke(${JSON.stringify(command)}, ${JSON.stringify(args)}); return "resolved"; }
   catch (e) { return e instanceof Error ? e.message : "not an Error"; }`;

test("engine_call: defaults, slot choice and a test engine run from the page", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-engine-"));
  const model = path.join(dir, "model.bin.gz");
  const config = path.join(dir, "engine.cfg");
  fs.writeFileSync(model, "model");
  fs.writeFileSync(config, "maxVisits = 10\n");
  const d = await startDesktop();
  try {
    // The fallback configuration was written at start-up.
    assert.ok(fs.statSync(path.join(d.configHome, "app.zelvo.desktop", "default_gtp.cfg")).size > 1000);
    const folder = path.join(path.dirname(ZELVO_BIN), "engines", "eigen");
    const defaults = await d.eval(invoke("engine_call", { action: "defaults", payload: { session: "red" } }));
    assert.deepEqual(Object.keys(defaults), ["config", "exe", "missing", "model", "name", "ships"]);
    // This build ships no engine, and the build tree has none beside the program.
    assert.equal(defaults.ships, false);
    assert.equal(defaults.exe, path.join(folder, "katago"));
    assert.equal(defaults.name, "KataGo Eigen（CPU）");
    assert.equal(await d.eval(failure("engine_call", { action: "poll", payload: { session: "red" } })),
      "対局セッションが不正です");

    const start = { exe: TEST_ENGINE, model, config, session: "white" };
    assert.equal((await d.eval(invoke("engine_call", { action: "start", payload: start }))).running, true);
    assert.equal((await d.eval(invoke("engine_call", { action: "poll", payload: {} }))).running, false);
    await d.eval(invoke("engine_call", { action: "send", payload: { session: "white", commands: ["7 name"] } }));
    const lines = await d.eval(`
      const lines = [];
      for (let i = 0; i < 100 && !lines.includes("=7 KataGo"); i++) {
        const r = await window.zelvoHost.invoke("engine_call", { action: "poll", payload: { session: "white" } });
        for (const e of r.events) if (e.type === "gtp") lines.push(e.line);
        await new Promise((res) => setTimeout(res, 50));
      }
      return lines;`);
    assert.ok(lines.includes("=7 KataGo"), JSON.stringify(lines));
    assert.deepEqual(await d.eval(invoke("engine_call", { action: "stop", payload: { session: "white" } })),
      { running: false });
    assert.match(await d.eval(failure("desktop_save", { name: "a.sgf" })), /bytes/);
    assert.equal(await d.eval(failure("mobile_share", { action: "Start", payload: null })), "操作が不正です");
  } finally {
    await d.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("desktop_save, desktop_print and pick open native dialogs modal to the window", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-save-"));
  const d = await startDesktop();
  try {
    await d.eval(`window.__save = window.zelvoHost.invoke("desktop_save",
      { name: "sub\\\\game.sgf", bytes: [40, 59, 227, 129, 130, 41] }); return true`);
    const shown = await waitForDialog(d, "save");
    assert.equal(shown.name, "game.sgf");
    assert.equal(shown.modal, true);
    assert.equal(shown.transient, true);
    const target = path.join(dir, "saved.sgf");
    assert.deepEqual(await dialog(d, { action: "accept", path: target }), { accepted: true });
    assert.deepEqual(await d.eval("return await window.__save"), { name: "saved.sgf", saved: true });
    assert.equal(fs.readFileSync(target, "utf8"), "(;あ)");

    await d.eval(`window.__save = window.zelvoHost.invoke("desktop_save", { name: "", bytes: [] }); return true`);
    assert.equal((await waitForDialog(d, "save")).name, "rove.sgf");
    await dialog(d, { action: "cancel" });
    assert.deepEqual(await d.eval("return await window.__save"), { saved: false });

    assert.equal(await d.eval(invoke("desktop_print", {})), null);
    await waitForDialog(d, "print");
    assert.match(await d.eval(failure("desktop_print", {})), /^印刷を開始できません/);
    await dialog(d, { action: "cancel" });

    await d.eval(`window.__pick = window.zelvoHost.invoke("engine_call",
      { action: "pick", payload: { kind: "exe", session: "black" } }); return true`);
    const open = await waitForDialog(d, "open");
    assert.equal(open.title, "KataGoの実行ファイルを選択");
    assert.equal(open.modal, true);
    // The open dialog holds the black slot: requests waiting for it must not hold up other slots.
    await d.eval(`for (let i = 0; i < 6; i++) window.zelvoHost.invoke("engine_call",
      { action: "poll", payload: { session: "black" } }); return true`);
    const other = d.eval(invoke("engine_call", { action: "poll", payload: { session: "white" } }));
    assert.equal((await Promise.race([other, sleep(5000).then(() => ({ running: "starved" }))])).running, false);
    assert.deepEqual(await dialog(d, { action: "accept", path: target }), { accepted: true });
    assert.deepEqual(await d.eval("return await window.__pick"), { path: target });

    // Exiting while a pick waits for its dialog: the dialog is dismissed and the process ends.
    await d.eval(`window.zelvoHost.invoke("engine_call", { action: "pick", payload: { kind: "model" } })
      .catch(() => {}); return true`);
    await waitForDialog(d, "open");
    d.proc.kill("SIGTERM");
    const ended = await Promise.race([d.exited, sleep(10000).then(() => "hung")]);
    assert.deepEqual(ended, { code: 0, signal: null });
  } finally {
    await d.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("closing the window asks the page, which closes through desktop_close", async () => {
  // A page that declines keeps the window open; a page without RoveDialogs cannot trap the user.
  const declining = await startDesktop();
  try {
    await declining.eval(`window.__asked = 0;
      window.RoveDialogs = { requestClose() { window.__asked++; } }; return true`);
    requestClose(declining);
    assert.equal(await waitFor(declining, "return window.__asked"), 1);
    await sleep(500);
    assert.equal(declining.proc.exitCode, null);
    declining.eval(invoke("desktop_close", {})).catch(() => {});
    assert.deepEqual(await declining.exited, { code: 0, signal: null });
  } finally {
    await declining.stop();
  }

  const without = await startDesktop();
  try {
    await without.eval("delete window.RoveDialogs; return true");
    requestClose(without);
    assert.deepEqual(await without.exited, { code: 0, signal: null });
  } finally {
    await without.stop();
  }

  // The editor's own dialogs module: nothing at stake, so it closes at once.
  const editor = await startDesktop();
  try {
    assert.equal(await editor.eval("return typeof window.RoveDialogs?.requestClose"), "function");
    requestClose(editor);
    assert.deepEqual(await editor.exited, { code: 0, signal: null });
  } finally {
    await editor.stop();
  }
});

test("mobile_share starts and stops the LAN server, which also ends with the application", async () => {
  const d = await startDesktop();
  try {
    const share = (action, payload) => d.eval(invoke("mobile_share", { action, payload }));
    assert.equal(await d.eval(failure("mobile_share", { action: "start", payload: { ip: "8.8.8.8" } })),
      "自宅LAN内のIPv4アドレスを指定してください");
    assert.deepEqual(await share("stop", null), { stopped: true });
    const { url } = await share("start", { ip: "127.0.0.1", config: null });
    assert.match(url, /^http:\/\/127\.0\.0\.1:47832\/#token=[0-9a-f]{64}$/);
    assert.equal((await fetch("http://127.0.0.1:47832/index.html")).status, 200);
    assert.equal(await d.eval(failure("mobile_share", { action: "start", payload: { ip: "127.0.0.1" } })),
      "すでにスマホ接続を開始しています");
    assert.deepEqual(await share("stop", {}), { stopped: true });
    await assert.rejects(fetch("http://127.0.0.1:47832/index.html"));

    await share("start", { ip: "127.0.0.1" });
    d.eval(invoke("desktop_close", {})).catch(() => {});
    assert.deepEqual(await d.exited, { code: 0, signal: null });
    await assert.rejects(fetch("http://127.0.0.1:47832/index.html"));
  } finally {
    await d.stop();
  }
});

test("a failed start-up step ends the process with the start failure message", async () => {
  const blocker = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-blocked-")), "not-a-folder");
  fs.writeFileSync(blocker, "");
  // The data folder would have to be created inside a regular file.
  await assert.rejects(startDesktop({ configHome: blocker }), (e) =>
    /exited with 1/.test(e.message) && e.message.includes("dedudevを起動できませんでした"));
  fs.rmSync(path.dirname(blocker), { recursive: true, force: true });
});
