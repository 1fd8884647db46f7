// Matches in the real window with the test engine: engine against engine to the end, a human
// against an engine (clicks, refusals, the lock, the clock), engine faults, and closing the window
// during a match.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDesktop } from "../support/desktop.mjs";
import { GoSgf } from "../../web/core/sgf.js";
import { dialog, mainWindow, requestClose, waitFor, waitForDialog, xdotool } from "./host-tools.mjs";
import {
  MATCH, alive, clickElement, clickPoint, enginePids, form, loadRecord, offer, settle, testRegistration,
  waitPhase,
} from "./match-tools.mjs";

const EMPTY_9 = "(;GM[1]FF[4]SZ[9]KM[6.5])";
const TWO_PASSES = "２回連続のパスで終局しました。勝敗判定で死に石・セキを指定してください。";
const today = () => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
};

/** Saves the match record through the native dialog into a new file; answers its text. */
async function saveMatchRecord(d, expectedName) {
  await d.eval(`document.getElementById("match-save").click(); return true`);
  const shown = await waitForDialog(d, "save");
  assert.equal(shown.name, expectedName);
  const target = path.join(fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-match-save-")), "match.sgf");
  await dialog(d, { action: "accept", path: target });
  assert.ok(await waitFor(d, `return true`) && await new Promise((resolve) => {
    const end = Date.now() + 10000;
    const look = () => (fs.existsSync(target) ? resolve(true) : Date.now() > end ? resolve(false) : setTimeout(look, 100));
    look();
  }), "the match record was written");
  return fs.readFileSync(target, "utf8");
}

/** Waits until the window runs no engine process. */
async function noEngines(d) {
  for (let i = 0; i < 100 && enginePids(d).length > 0; i++) await new Promise((r) => setTimeout(r, 100));
  return enginePids(d).length === 0;
}

/** The moves of a record's main line as [colour, value] pairs. */
function moves(text) {
  const out = [];
  for (let node = GoSgf.parse(text).root.children[0]; node; node = node.children[0]) {
    if (node.props.B) out.push(["B", node.props.B[0]]);
    else if (node.props.W) out.push(["W", node.props.W[0]]);
  }
  return out;
}

test("KataGo against KataGo on 9×9 plays to two passes and the saved match record reads back", async () => {
  // One registration for both colours: one engine process, in the black slot.
  const engine = testRegistration("テスト碁", "pass-after=14,genmove-lines=3");
  const d = await startDesktop();
  try {
    await loadRecord(d, EMPTY_9);
    await offer(d, engine, [engine]);
    await form(d, [["match-black-player", "profile:テスト碁"], ["match-white-player", "current"],
      ["match-white-visits", "50"], ["match-name", "検証/対局"]]);
    await clickElement(d, "#match-start");
    const playing = await waitPhase(d, "playing", 30000, "Vennor.peekAnalysisSnapshot().index >= 4");
    assert.equal(playing.locked, true);
    assert.match(playing.evaluation, /^黒 \d+\.\d％／-?\d+\.\d目　白 \d+\.\d％／-?\d+\.\d目（[黒白]AIの着手前評価）$/);
    assert.equal(enginePids(d).length, 1, "equal setups share one engine");
    await settle(d);
    d.screenshot("match-engines-playing");

    const done = await waitPhase(d, "finished", 60000);
    assert.equal(done.status, TWO_PASSES);
    assert.equal(done.error, false);
    assert.equal(done.score, true, "scoring is offered after two passes");
    assert.equal(done.locked, false);
    assert.match(done.log, /テスト碁 起動完了/);
    assert.ok(await noEngines(d), "the engine is stopped at the end");
    await settle(d);
    d.screenshot("match-engines-finished");

    const text = await saveMatchRecord(d, "検証_対局.sgf");
    const { root } = GoSgf.parse(text);
    assert.deepEqual([root.props.PB, root.props.PW, root.props.GN, root.props.RU, root.props.KM, root.props.DT, root.props.CA],
      [["テスト碁"], ["テスト碁"], ["検証/対局"], ["Japanese"], ["6.5"], [today()], ["UTF-8"]]);
    assert.equal(root.props.RE, undefined, "two passes leave the result to scoring");
    const list = moves(text);
    assert.ok(list.length >= 16, `${list.length} moves`);
    assert.deepEqual(list.slice(-2).map(([, v]) => v), ["", ""], "it ends with two passes");
    list.forEach(([color], i) => assert.equal(color, i % 2 ? "W" : "B"));
    assert.equal(text.trim(), done.record.trim(), "the file holds the record box's text");
    assert.equal(await d.eval(`return document.getElementById("match-save").disabled`), false);

    // The scoring button opens the scoring mode on the final position.
    await d.eval(`document.getElementById("match-score").click(); return true`);
    assert.ok(await waitFor(d, `return Boolean(document.getElementById("score-panel"))`));
  } finally {
    await d.stop();
  }
});

test("a match goes on while the window is minimised", async (t) => {
  try {
    execFileSync("which", ["openbox"]);
  } catch {
    t.skip("no window manager to minimise the window (install openbox)");
    return;
  }
  const engine = testRegistration("テスト碁", "pass-after=14,genmove-lines=3");
  const d = await startDesktop();
  const wm = spawn("openbox", ["--sm-disable"], { env: d.xvfb.env, stdio: "ignore" });
  try {
    await loadRecord(d, EMPTY_9);
    await offer(d, engine, [engine]);
    await form(d, [["match-black-player", "profile:テスト碁"], ["match-white-player", "current"]]);
    // A DOM click: the window manager's frame moves the window off the pointer's reckoning.
    await d.eval(`document.getElementById("match-start").click(); return true`);
    await waitPhase(d, "playing", 30000, "Vennor.peekAnalysisSnapshot().index >= 2");
    // Asked again until the window manager has taken the window and the page reads as hidden.
    let hidden = false;
    for (let i = 0; i < 20 && !hidden; i++) {
      xdotool(d, "windowminimize", mainWindow(d));
      hidden = await waitFor(d, `return document.visibilityState === "hidden"`, 1000);
    }
    assert.ok(hidden, "the minimised page reads as hidden");
    const done = await waitPhase(d, "finished", 60000);
    assert.equal(done.status, TWO_PASSES);
  } finally {
    wm.kill();
    await d.stop();
  }
});

test("an engine that resigns ends the game with the result written, two setups use two slots", async () => {
  const black = testRegistration("黒テスト", "genmove-lines=2");
  const white = testRegistration("白テスト", "genmove=resign");
  const d = await startDesktop();
  try {
    await loadRecord(d, EMPTY_9);
    await offer(d, black, [black, white]);
    await form(d, [["match-black-player", "profile:黒テスト"], ["match-white-player", "profile:白テスト"],
      ["match-white-name", "白の名"]]);
    await clickElement(d, "#match-start");
    const done = await waitPhase(d, "finished", 30000);
    assert.equal(done.status, "白の名が投了しました。");
    assert.equal(done.score, false);
    assert.equal(done.moves, 1, "Black moved once, then White resigned");
    assert.match(done.log, /黒テスト 起動完了[\s\S]*白テスト 起動完了/, "two engines were started");
    const text = await saveMatchRecord(d, "KataGo対局.sgf");
    const { root } = GoSgf.parse(text);
    assert.deepEqual([root.props.RE, root.props.PB, root.props.PW], [["B+R"], ["黒テスト"], ["白の名"]]);
    assert.equal(moves(text).length, 1);
  } finally {
    await d.stop();
  }
});

test("a human against the engine: clicks answered, a refused move, the lock, pass, resignation and time-out", async () => {
  const engine = testRegistration("", "genmove-lines=1");
  const d = await startDesktop();
  try {
    await loadRecord(d, EMPTY_9);
    // The engine form's own registration ("現在のKataGo設定"), typed as a user would.
    await d.eval(`for (const [id, value] of [["engine-exe", ${JSON.stringify(engine.exe)}],
        ["engine-model", ${JSON.stringify(engine.model)}], ["engine-name", "フォーム"],
        ["engine-config", ""], ["engine-extraArgs", "-test-mode\\ngenmove-lines=1"]]) {
        const node = document.getElementById(id);
        node.value = value;
        node.dispatchEvent(new Event("input", { bubbles: true }));
      }
      return true`);
    await form(d, [["match-black-name", "わたし"]]);
    await clickElement(d, "#match-start");
    let state = await waitPhase(d, "playing", 30000, `document.getElementById("match-status").textContent.includes("あなたの手番")`);
    assert.equal(state.status, "● 黒番：あなたの手番です。盤上をクリックしてください。");
    assert.equal(state.clock, "", "no clock without a limit");

    await clickPoint(d, 4, 4);
    state = await waitPhase(d, "playing", 20000, "Vennor.peekAnalysisSnapshot().index === 2 && !document.getElementById('match-pass').disabled");
    const played = moves(state.sgf);
    assert.equal(played[0][1], "ee");
    assert.equal(played[1][0], "W");
    assert.notEqual(played[1][1], "ee");
    assert.match(state.log, /黒 E5\n(.*\n)*白 [A-HJ][1-9]$/);
    await settle(d);
    d.screenshot("match-human-playing");

    // An occupied point: the engine refuses it, the human moves again.
    await clickPoint(d, 4, 4);
    state = await waitPhase(d, "playing", 20000, `document.getElementById("match-status").classList.contains("error")`);
    assert.equal(state.status, "play：illegal move");
    assert.equal(state.moves, 2);

    // While the match holds the page the record cannot be edited any other way.
    const before = state.sgf;
    for (const id of ["#undo", "#delete-move", "#first", "#pass", "#turn", "#tab-moves"]) await clickElement(d, id);
    execFileSync("xdotool", ["key", "ctrl+z", "Left", "Home", "Delete"], { env: d.xvfb.env });
    await clickElement(d, "#tab-match");
    state = await d.eval(MATCH);
    assert.equal(state.sgf, before, "the record is untouched");
    assert.equal(state.phase, "playing");
    assert.equal(await d.eval(`return document.getElementById("move").textContent`), "手数2／2手");

    // "パス" passes for the human; the engine answers.
    await clickElement(d, "#match-pass");
    state = await waitPhase(d, "playing", 20000, "Vennor.peekAnalysisSnapshot().index === 4 && !document.getElementById('match-pass').disabled");
    assert.equal(moves(state.sgf)[2][1], "");

    // "投了" asks, then White wins by resignation.
    await clickElement(d, "#match-resign");
    assert.ok(await waitFor(d, `return Boolean(document.querySelector("#app-confirm-dialog[open]"))`));
    assert.equal(await d.eval(`return document.querySelector("#app-confirm-dialog .dialog-message").textContent`), "投了しますか？");
    await clickElement(d, "#app-confirm-dialog button.primary");
    state = await waitPhase(d, "finished", 20000);
    assert.equal(state.status, "投了により終局しました。");
    assert.deepEqual(GoSgf.parse(state.record).root.props.RE, ["W+R"]);

    // A new start on a record with moves asks first; a 1-second limit runs out.
    await form(d, [["match-black-time", "custom"], ["match-black-custom-time", "1"]]);
    await clickElement(d, "#match-start");
    assert.ok(await waitFor(d, `return Boolean(document.querySelector("#match-start-dialog[open]"))`));
    await d.eval(`document.querySelector("#match-start-dialog button[value=current]").click(); return true`);
    state = await waitPhase(d, "playing", 20000, `document.getElementById("match-clock").textContent.startsWith("黒 残り")`);
    const started = Date.now();
    assert.equal(GoSgf.parse(state.sgf).root.props.RE, undefined, "a new match empties the result");
    state = await waitPhase(d, "finished", 20000);
    assert.ok(Date.now() - started < 5000);
    assert.equal(state.status, "黒の時間切れです。");
    assert.deepEqual(GoSgf.parse(state.sgf).root.props.RE, ["W+T"]);
    assert.equal(state.moves, 4, "the record was kept");
    await settle(d);
    d.screenshot("match-human-timeout");
  } finally {
    await d.stop();
  }
});

test("engine faults end the match with the engine's message and keep the record", async () => {
  const d = await startDesktop();
  try {
    const cases = [
      // Exits after answering a few commands: in the middle of the game.
      ["exit-after=40,exit-code=3", /^対局を中断しました：.+/],
      // Refuses the move command.
      ["refuse=kata-genmove_analyze", /^対局を中断しました：kata-genmove_analyze：refused by test mode$/],
      // Answers a move that is no move.
      ["genmove=xyz", /^対局を中断しました：KataGoから着手を取得できませんでした。$/],
      // Refuses the komi, or the board size.
      ["refuse=komi", /^対局を中断しました：komi：refused by test mode$/],
      ["refuse=boardsize", /^対局を中断しました：boardsize：refused by test mode$/],
      // Lacks a command a match needs.
      ["lack=kata-genmove_analyze", /^対局を中断しました：必要なGTP命令がありません：kata-genmove_analyze$/],
    ];
    for (const [mode, message] of cases) {
      const engine = testRegistration("故障", mode);
      await loadRecord(d, EMPTY_9);
      await offer(d, engine, [engine]);
      await form(d, [["match-black-player", "current"], ["match-white-player", "current"]]);
      await d.eval(`document.getElementById("match-start").click(); return true`);
      const state = await waitPhase(d, "paused", 30000);
      assert.match(state.status, message, mode);
      assert.equal(state.error, true);
      assert.equal(state.locked, false);
      assert.ok(await noEngines(d), mode);
      // Nothing of the record is lost: every move played is there, one child each.
      assert.equal(moves(state.sgf).length, state.moves);
      assert.equal(await d.eval(`return document.getElementById("match-resume").disabled`), false);
    }

    // An engine that never answers: the user pauses, which stops it.
    const mute = testRegistration("無言", "mute");
    await loadRecord(d, EMPTY_9);
    await offer(d, mute, [mute]);
    await d.eval(`document.getElementById("match-start").click(); return true`);
    let state = await waitPhase(d, "starting", 10000);
    assert.match(state.status, /^対局用KataGoを起動しています。/);
    await new Promise((r) => setTimeout(r, 500));
    await clickElement(d, "#match-pause");
    state = await waitPhase(d, "paused", 10000);
    assert.equal(state.status, "中断しました。同じ局面から再開できます。");
    assert.ok(await noEngines(d));
  } finally {
    await d.stop();
  }
});

test("closing the window during a match asks, and accepting stops the engines", async () => {
  const engine = testRegistration("長考", "genmove-lines=200");
  const d = await startDesktop();
  try {
    await loadRecord(d, EMPTY_9);
    await offer(d, engine, [engine]);
    await form(d, [["match-black-player", "current"]]);
    await d.eval(`document.getElementById("match-start").click(); return true`);
    await waitPhase(d, "playing", 30000, `document.getElementById("match-status").textContent.includes("思考中")`);
    const pids = enginePids(d);
    assert.equal(pids.length, 1);

    requestClose(d);
    assert.ok(await waitFor(d, `return Boolean(document.querySelector("#app-confirm-dialog[open]"))`));
    await clickElement(d, "#app-confirm-dialog button:not(.primary)");
    assert.ok(await waitFor(d, `return !document.querySelector("#app-confirm-dialog")`));
    assert.equal((await d.eval(MATCH)).phase, "playing", "declining keeps the match");

    requestClose(d);
    assert.ok(await waitFor(d, `return Boolean(document.querySelector("#app-confirm-dialog[open]"))`));
    await clickElement(d, "#app-confirm-dialog button.primary");
    assert.deepEqual(await d.exited, { code: 0, signal: null });
    for (let i = 0; i < 50 && pids.some(alive); i++) await new Promise((r) => setTimeout(r, 100));
    assert.deepEqual(pids.filter(alive), [], "no engine is left behind");
  } finally {
    await d.stop();
  }
});
