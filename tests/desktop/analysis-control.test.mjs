// The analysis pane in the real window with the test engine: start and handshake, Space and the
// position follower, whole-game analysis with its stop, an engine that dies, saving and opening an
// archive, and registrations that cannot run.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startDesktop } from "../support/desktop.mjs";
import { TEST_ENGINE, dialog, sleep, waitFor, waitForDialog, xdotool } from "./host-tools.mjs";
import { click, engineFiles, loadRecord, pane, setEngine, shippedChecked, space, until } from "./analysis-tools.mjs";

const RECORD = "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc];W[gg];B[cg];W[gc];B[ee];W[dd])";

test("start, handshake, continuous analysis on Space, quick steps, and an engine that dies", async () => {
  const { model } = engineFiles();
  const d = await startDesktop();
  try {
    await shippedChecked(d);
    await setEngine(d, { exe: TEST_ENGINE, model, config: "", extraArgs: "", workdir: "", name: "テスト" });
    await click(d, "engine-connect");
    await until(d, "(p) => p.state === '● 起動中'");
    let p = await pane(d);
    assert.equal(p.name, "テスト");
    assert.equal(p.notice, null);  // the notice box shows only while starting or failing
    assert.equal(p.disconnect, true);
    assert.equal(p.liveEnabled, true);

    await loadRecord(d, RECORD, 2);
    await space(d);
    await until(d, "(p) => p.view.active?.index === 2 && p.view.results.get(2)?.queryId === p.view.active.id");
    p = await pane(d);
    assert.equal(p.state, "● 起動中・解析中");
    assert.equal(p.live, "解析を停止");

    // Three quick steps: one analysis, for the final position; nothing stored for those passed by.
    await d.eval(`for (let i = 0; i < 3; i++) document.getElementById("next").click(); return true`);
    await until(d, "(p) => p.view.active?.index === 5 && p.view.results.get(5)?.queryId === p.view.active.id");
    await sleep(400);
    assert.deepEqual((await pane(d)).indexes, [2, 5]);
    await space(d);
    await until(d, "(p) => !p.analyzing");

    // Restart with an engine that dies during its analysis: the exit is an engine error and
    // polling ends (the slot reports nothing running and no further polls are sent).
    await click(d, "engine-disconnect");
    await until(d, "(p) => p.state === '停止中'");
    await setEngine(d, { extraArgs: "-test-mode die-in-analysis=3" });
    await click(d, "engine-connect");
    await until(d, "(p) => p.state === '● 起動中'");
    await d.eval(`const host = window.zelvoHost, invoke = host.invoke.bind(host);
      window.__polls = 0;
      host.invoke = (command, args) => { if (args?.action === "poll") window.__polls += 1; return invoke(command, args); };
      return true`);
    await click(d, "analyze-live");
    await until(d, "(p) => p.state === '起動・接続エラー'");
    p = await pane(d);
    assert.match(p.status, /exit code: 3|終了/);
    assert.ok(p.error.startsWith(p.status + "\n\n"), p.error);
    assert.equal(p.analyzing, false);
    assert.equal(p.disconnect, false);
    assert.equal(p.live, "解析を開始");
    const polls = await d.eval("return window.__polls");
    await sleep(500);
    assert.equal(await d.eval("return window.__polls"), polls);
    // The pane stays usable: editing the form dismisses the error, and the engine starts again.
    await setEngine(d, { extraArgs: "" });
    p = await pane(d);
    assert.equal(p.error, null);
    assert.equal(p.state, "停止中");
    await click(d, "engine-connect");
    await until(d, "(p) => p.state === '● 起動中'");
    await sleep(1000);
    await d.screenshot("analysis-pane-ready");
  } finally {
    await d.stop();
  }
});

/** The start/stop button's box in the page and on the screen (scrolled into view first). */
const liveBox = (d) => d.eval(`const button = document.getElementById("analyze-live");
  button.scrollIntoView({ block: "center" });
  const r = button.getBoundingClientRect();
  return { box: [r.left, r.top, r.width, r.height],
    centre: [Math.round(screenX + r.left + r.width / 2), Math.round(screenY + r.top + r.height / 2)] }`);

test("a real press and release on 解析を停止 during a stream of reports stops the run; the button keeps its place", async () => {
  const { model } = engineFiles();
  const d = await startDesktop();
  try {
    await shippedChecked(d);
    // A name that fits beside "● 起動中" but not beside "● 起動中・解析中".
    await setEngine(d, { exe: TEST_ENGINE, model, config: "", extraArgs: "", workdir: "", name: "KataGo 1.17.2 CPU" });
    await click(d, "engine-connect");
    await until(d, "(p) => p.state === '● 起動中'");
    await loadRecord(d, RECORD, 2);
    await d.eval(`window.__reports = 0;
      window.addEventListener("rove-analysis-update", (e) => { if (e.detail.reason === "result") window.__reports += 1; });
      return true`);
    const ready = await liveBox(d);
    xdotool(d, "mousemove", ...ready.centre);
    await sleep(100);
    xdotool(d, "click", 1);
    await until(d, "(p) => p.view.active && p.view.results.get(2)?.queryId === p.view.active.id");
    assert.equal((await pane(d)).live, "解析を停止");
    assert.deepEqual((await liveBox(d)).box, ready.box);

    // Pressed, held while two more reports arrive, released: one click, and the run stops.
    const reports = await d.eval("return window.__reports");
    xdotool(d, "mousedown", 1);
    const held = await waitFor(d, `return window.__reports >= ${reports + 2}`, 20000);
    xdotool(d, "mouseup", 1);
    assert.ok(held, "no reports while the button was held");
    await until(d, "(p) => !p.analyzing");
    assert.equal((await pane(d)).live, "解析を開始");
    assert.deepEqual((await liveBox(d)).box, ready.box);
  } finally {
    await d.stop();
  }
});

test("whole-game analysis completes, stops when asked, and its archive opens again", async () => {
  const { dir, model } = engineFiles();
  const d = await startDesktop();
  try {
    await shippedChecked(d);
    await setEngine(d, { exe: TEST_ENGINE, model, config: "", extraArgs: "", workdir: "" });
    await loadRecord(d, RECORD, 0);
    // Asked before the engine runs: it starts, and the run begins after the handshake.
    await click(d, "analyze-all");
    await until(d, "(p) => p.status.startsWith('解析完了：')", 60000);
    let p = await pane(d);
    assert.match(p.status, /^解析完了：7 ／ \d+\.\d秒。結果を保存できます。$/);
    assert.deepEqual(p.progress, { state: "done", done: 7, total: 7 });
    assert.deepEqual(p.indexes, [0, 1, 2, 3, 4, 5, 6]);
    assert.equal(p.all, "全局解析を開始");
    // The whole line went to the analysis engine in one query.
    assert.match(await d.eval(`return document.getElementById("engine-log").textContent`), /解析エンジン：7局面/);

    // Saved through the native dialog.
    const file = path.join(dir, "saved.json");
    await click(d, "analysis-save");
    assert.equal((await waitForDialog(d, "save")).name, "棋譜解析.rove-analysis.json");
    await dialog(d, { action: "accept", path: file });
    await until(d, "(p) => p.status === '解析を保存しました。'");
    const saved = JSON.parse(fs.readFileSync(file, "utf8"));
    assert.equal(saved.format, "rove-katago-analysis");
    assert.equal(saved.results.length, 7);
    assert.equal(saved.analysisRun.scope, "all");
    const before = await d.eval(`return JSON.stringify([...RoveAnalysisControl.view().results.values()].map((r) => [r.index, r.result]))`);

    // A run of 30 s per position on the analysis engine, stopped at once: progress "stopped",
    // and no unfinished position is stored.
    await d.eval(`const s = document.getElementById("analysis-seconds"); s.value = "custom";
      s.dispatchEvent(new Event("change")); document.getElementById("analysis-custom").value = "30"; return true`);
    await click(d, "analyze-all");
    await until(d, "(p) => p.analyzing && p.view.active");
    await sleep(500);
    await click(d, "analyze-live");
    await until(d, "(p) => p.progress?.state === 'stopped' && !p.analyzing");
    assert.deepEqual((await pane(d)).indexes, []);

    // An analysis engine that cannot start: the GTP road with a one-line note. Stopped during its
    // first position, the report of that position still arrives and is kept.
    await click(d, "engine-disconnect");
    await until(d, "(p) => !p.state.startsWith('● 起動中')");
    await setEngine(d, { exe: TEST_ENGINE, model, config: "", extraArgs: "-test-mode no-analysis", workdir: "" });
    await click(d, "engine-connect");
    await until(d, "(p) => p.state === '● 起動中'");
    await click(d, "analyze-all");
    await until(d, "(p) => p.status.startsWith('GTPで解析します（解析エンジンを起動できません：Could not find key')");
    await until(d, "(p) => p.view.active && p.indexes.length === 1");
    assert.equal((await pane(d)).all, "全局解析中…");
    await click(d, "analyze-live");
    await until(d, "(p) => p.progress?.state === 'stopped' && !p.analyzing");
    await sleep(300);
    p = await pane(d);
    assert.deepEqual(p.indexes, [0]);
    assert.equal(p.progress.done, 0);

    // Another record, then the archive: the saved record comes back with the saved results.
    await d.eval(`RoveDialogs.confirm = async () => true; return true`);
    await loadRecord(d, "(;GM[1]FF[4]SZ[13]KM[0])", 0);
    await d.eval(`const input = document.getElementById("analysis-file");
      const transfer = new DataTransfer();
      transfer.items.add(new File([${JSON.stringify(fs.readFileSync(file, "utf8"))}], "saved.json", { type: "application/json" }));
      input.files = transfer.files;
      input.dispatchEvent(new Event("change"));
      return true`);
    await until(d, "(p) => p.status.startsWith('保存済み解析を読み込みました。')");
    p = await pane(d);
    assert.equal(p.status, "保存済み解析を読み込みました。7局面。グラフから局面を選べます。");
    assert.equal(await d.eval(`return JSON.stringify([...RoveAnalysisControl.view().results.values()].map((r) => [r.index, r.result]))`), before);
    assert.equal(await d.eval("return RoveAnalysisControl.view().matches"), true);
    assert.equal(await d.eval("return Vennor.peekAnalysisSnapshot().size"), 9);
  } finally {
    await d.stop();
  }
});

test("registrations that cannot run end in their messages with the pane usable", async () => {
  const { dir, model } = engineFiles();
  const plain = path.join(dir, "plain-file");
  fs.writeFileSync(plain, "#!/bin/sh\nexit 0\n");
  fs.chmodSync(plain, 0o644);
  const script = path.join(dir, "not-katago.sh");
  fs.writeFileSync(script, "#!/bin/sh\necho 'usage: not-katago FILE' >&2\nexit 2\n");
  fs.chmodSync(script, 0o755);
  const d = await startDesktop();
  try {
    await shippedChecked(d);
    const attempt = async (values) => {
      await setEngine(d, { model, config: "", extraArgs: "", workdir: "", ...values });
      await click(d, "engine-connect");
      await until(d, "(p) => p.state === '起動・接続エラー'", 30000);
      const p = await pane(d);
      assert.equal(p.connect, true);
      assert.equal(p.analyzing, false);
      assert.ok(p.error.startsWith(p.status + "\n\n"), p.error);
      return p;
    };
    const says = async (values) => (await attempt(values)).status;
    assert.equal(await says({ exe: dir }), `実行ファイルが見つかりません：${dir}`);
    assert.equal(await says({ exe: path.join(dir, "missing") }), `実行ファイルが見つかりません：${path.join(dir, "missing")}`);
    assert.match(await says({ exe: plain }), /^エンジンを起動できません：/);
    // A program that is no KataGo ends; the box keeps its last words and the exit.
    const ended = await attempt({ exe: script });
    assert.match(ended.error, /エンジンが終了しました（exit code: 2）/);
    assert.match(ended.error, /usage: not-katago FILE/);
    assert.equal(await says({ exe: TEST_ENGINE, extraArgs: "-test-mode lack=kata-analyze" }),
      "対応するKataGo GTPが必要です。不足する命令：kata-analyze");
    assert.equal(await says({ exe: TEST_ENGINE, extraArgs: "-test-mode 'lack" }), "追加引数の引用符を閉じてください。");
    assert.equal(await says({ exe: "", model: "" }), "実行ファイルとモデルのフルパスを指定してください。");
    // An engine that never answers stays "起動中" (the elapsed time counting) until it is stopped.
    await setEngine(d, { exe: TEST_ENGINE, model, extraArgs: "-test-mode mute" });
    await click(d, "engine-connect");
    await waitFor(d, `return document.getElementById("engine-notice-elapsed").textContent === "経過 2秒"`, 30000);
    let p = await pane(d);
    assert.equal(p.state, "起動中");
    assert.equal(p.notice, "エンジンを起動しています");
    assert.equal(p.liveEnabled, false);
    await click(d, "engine-disconnect");
    await until(d, "(p) => p.state === '停止中'");
    p = await pane(d);
    assert.equal(p.notice, null);
    assert.equal(p.connect, true);

    // After all that, a good registration starts: one that floods its log with tuning lines shows
    // "チューニング中" on the way and keeps only the last 120 log lines.
    await setEngine(d, { exe: TEST_ENGINE, model, extraArgs: "-test-mode stderr-flood=3000" });
    await d.eval(`window.__states = [];
      new MutationObserver(() => window.__states.push(document.getElementById("engine-state").textContent))
        .observe(document.getElementById("engine-state"), { childList: true, characterData: true, subtree: true });
      return true`);
    await click(d, "engine-connect");
    await until(d, "(p) => p.state === '● 起動中'", 120000);
    assert.ok((await d.eval("return window.__states")).includes("チューニング中"));
    assert.ok(await d.eval(`return document.getElementById("engine-log").textContent.split("\\n").length <= 120`));
    await sleep(1000);
    await d.screenshot("analysis-pane-after-errors");
  } finally {
    await d.stop();
  }
});
