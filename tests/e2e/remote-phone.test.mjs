// The page a phone gets from `zelvo serve` (the test engine behind it), at a phone's viewport:
// it knows it is remote, trims the engine controls, and reaches the PC's engine through
// `RoveRemote`; a second phone, a server stopped under the page and a lost connection each end
// in their message with the page still usable.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { startServe } from "./lan-helpers.mjs";
import { installRoad, launchPhone, openPhone, remoteCall, remoteCallUntil, roadCommands } from "./remote-helpers.mjs";

const BUSY = "別の端末が接続中です。切断後に接続してください。";
const NO_TOKEN = "PCに表示した専用URLから開いてください。";
const INVALID = "接続URLが無効です。PCで共有を再開してください。";
const UNREACHABLE = "接続エラー：PCに接続できません。同じWi-Fiにつながっているか、PCで共有が続いているか確かめてください。";
const WARNING = "スマホ接続の連続解析は60秒ごとに更新します。スマホ接続：PCで指定したエンジンを使います。同じWi-Fi内で、PCのアプリを開いたまま使用してください。";

let browser;
before(async () => { browser = await launchPhone(); });
after(async () => { await browser?.close(); });

/** Runs `body(serve)` with a fresh `zelvo serve`, stopped afterwards (if the body did not). */
async function withServe(body, options) {
  const serve = await startServe(options);
  try {
    await body(serve);
  } finally {
    await serve.stop();
  }
}

/** The number shown in the move display ("手数N／M手"). */
const shownMove = (page) => page.locator("#move").textContent();

test("the phone page hides the token, trims the engine controls and drives the PC's engine", { timeout: 240000 }, async () => {
  await withServe(async (serve) => {
    const base = new URL(serve.url).origin + "/";
    const { page, errors } = await openPhone(browser.context, serve.url);
    try {
      assert.equal(page.url(), base, "the token leaves the address bar");
      const state = await page.evaluate(() => ({
        remote: typeof globalThis.RoveRemote?.call,
        frozen: Object.isFrozen(globalThis.RoveRemote),
        token: sessionStorage.getItem("rove-lan-token"),
        client: sessionStorage.getItem("rove-lan-client"),
        first: document.getElementById("pane-analysis").firstElementChild?.outerHTML,
        settingsHidden: document.getElementById("engine-settings")?.hidden,
        panel: document.getElementById("mobile-share") !== null,
      }));
      assert.deepEqual(state, {
        remote: "function", frozen: true, token: new URL(serve.url).hash.slice("#token=".length),
        client: state.client, first: `<p class="analysis-warning">${WARNING}</p>`, settingsHidden: true, panel: false,
      });
      assert.match(state.client, /^[0-9a-f]{32}$/);
      // No engine choice on a phone: the tab that would show only the settings is gone too.
      assert.equal(await page.locator("#tab-engine").isVisible(), false);
      assert.equal(await page.locator("#engine-exe").isVisible(), false);

      // The analysis controller builds its controls after the page loaded: they are trimmed too.
      await page.waitForFunction(() => document.getElementById("engine-connect").textContent === "PCのエンジンに接続"
        && document.getElementById("engine-disconnect").textContent === "切断"
        && document.getElementById("analysis-custom").max === "60"
        && document.getElementById("pane-analysis").firstElementChild.className === "analysis-warning");
      // A control that writes its desktop label back is renamed again; a label of its own stays.
      await page.evaluate(() => {
        document.getElementById("engine-connect").textContent = "起動・接続";
        document.getElementById("engine-disconnect").textContent = "停止中…";
      });
      await page.waitForFunction(() => document.getElementById("engine-connect").textContent === "PCのエンジンに接続");
      assert.equal(await page.locator("#engine-disconnect").textContent(), "停止中…");

      // The whole road: start, GTP commands through a bridge polled every 50 ms, and stop.
      const started = await remoteCall(page, "start", {});
      assert.equal(started.result?.running, true, JSON.stringify(started));
      await installRoad(page);
      assert.deepEqual(await roadCommands(page, ["name", "protocol_version"]), { answers: ["KataGo", "2"] });
      // Commands a phone may not send are refused by the PC with its own text.
      assert.deepEqual(await remoteCall(page, "send", { commands: ["12 genmove b"] }), { error: "許可されていないGTP命令です" });
      assert.deepEqual(await remoteCall(page, "defaults", {}), { error: "スマホからはこの操作を実行できません" });

      // A reload in the same tab keeps the token and the client id: the tab still owns the engine.
      await page.reload();
      await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
      assert.equal(await page.evaluate(() => sessionStorage.getItem("rove-lan-client")), state.client);
      assert.ok((await remoteCall(page, "poll", {})).result, "poll after a reload");
      assert.deepEqual((await remoteCall(page, "stop", {})).result, { running: false });
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});

test("a second phone is refused while the first holds the engine; leaving the page frees it", { timeout: 240000 }, async () => {
  await withServe(async (serve) => {
    const first = await openPhone(browser.context, serve.url);
    const second = await openPhone(browser.context, serve.url);
    const typed = await openPhone(browser.context, new URL(serve.url).origin + "/");
    try {
      assert.notEqual(await first.page.evaluate(() => sessionStorage.getItem("rove-lan-client")),
        await second.page.evaluate(() => sessionStorage.getItem("rove-lan-client")), "each tab has its own client id");
      assert.deepEqual(await remoteCall(typed.page, "poll", {}), { error: NO_TOKEN });

      assert.equal((await remoteCall(first.page, "start", {})).result?.running, true);
      assert.deepEqual(await remoteCall(second.page, "poll", {}), { error: BUSY });
      assert.deepEqual(await remoteCall(second.page, "start", {}), { error: BUSY });
      // The refused phone's page stays usable: a click on the board plays a move.
      const box = await second.page.locator("#board").boundingBox();
      await second.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await second.page.waitForFunction(() => document.getElementById("move").textContent.startsWith("手数1"));

      // The first phone leaves: the stop it sends as the page is hidden (as the analysis controller
      // does) must reach the PC although the page is gone, so the second gets the engine at once
      // rather than after the PC's 45 s idle limit.
      await first.page.evaluate(() => {
        document.addEventListener("visibilitychange", () => {
          if (document.visibilityState === "hidden") globalThis.RoveRemote.call("stop").catch(() => {});
        });
      });
      await first.page.close();
      const taken = await remoteCallUntil(second.page, "start", {}, 10000);
      assert.equal(taken.result?.running, true, JSON.stringify(taken));
      assert.deepEqual(second.errors, []);
    } finally {
      for (const p of [first, second, typed]) if (!p.page.isClosed()) await p.page.close();
    }
  });
});

test("a lost connection and a server stopped under the page end in their messages; the page goes on", { timeout: 240000 }, async () => {
  const ip = (await import("./lan-helpers.mjs")).randomLoopback();
  let serve = await startServe({ ip });
  const { page, errors } = await openPhone(browser.context, serve.url);
  try {
    assert.equal((await remoteCall(page, "start", {})).result?.running, true);

    // The phone loses its network and gets it back: the tab still owns the engine.
    await browser.context.setOffline(true);
    assert.deepEqual(await remoteCall(page, "poll", {}), { error: UNREACHABLE });
    await browser.context.setOffline(false);
    assert.ok((await remoteCallUntil(page, "poll", {})).result, "poll after the network came back");
    await installRoad(page);
    assert.deepEqual(await roadCommands(page, ["name"]), { answers: ["KataGo"] });

    // The PC stops sharing under the page.
    await serve.stop();
    assert.deepEqual(await remoteCall(page, "poll", {}), { error: UNREACHABLE });
    assert.match(await shownMove(page), /^手数0/);
    await page.click("#pass");
    await page.waitForFunction(() => document.getElementById("move").textContent.startsWith("手数1"));

    // Sharing again makes a new token: the old tab is told to open the new URL, and then works.
    serve = await startServe({ ip });
    assert.deepEqual(await remoteCall(page, "poll", {}), { error: INVALID });
    // Opening the new URL in the same tab changes only the fragment: the page is not reloaded.
    await page.evaluate(() => { window.__samePage = true; });
    await page.goto(serve.url);
    await page.waitForFunction(() => location.hash === "");
    assert.equal(await page.evaluate(() => window.__samePage), true);
    const started = await remoteCall(page, "start", {});
    assert.equal(started.result?.running, true, JSON.stringify(started));
    assert.deepEqual((await remoteCall(page, "stop", {})).result, { running: false });
    assert.deepEqual(errors, []);
  } finally {
    await browser.context.setOffline(false);
    await page.close();
    await serve.stop();
  }
});

test("the phone's own controls connect to the PC's engine and show its candidates on the board", { timeout: 240000 }, async () => {
  await withServe(async (serve) => {
    const { page, errors } = await openPhone(browser.context, serve.url);
    try {
      await page.click("#engine-connect");
      await page.waitForFunction(() => document.getElementById("engine-state").textContent.startsWith("● 起動中"),
        null, { timeout: 60000 });
      // On a phone the active name is the one the PC reports for its engine.
      assert.equal(await page.locator("#engine-active-name").textContent(), "zelvo-test-engine");
      await page.click("#analyze-live");
      await page.waitForFunction(() => document.querySelectorAll(".analysis-overlay .analysis-mark").length > 0,
        null, { timeout: 60000 });
      assert.equal(await page.locator("#analyze-live").textContent(), "解析を停止");
      assert.equal(await page.locator("#engine-connect").textContent(), "PCのエンジンに接続");
      await page.locator("#board").scrollIntoViewIfNeeded();
      await page.screenshot({ path: "tests/artifacts/phone-analysis.png" });
      await page.click("#analyze-live");
      await page.waitForFunction(() => document.getElementById("analyze-live").textContent === "解析を開始");
      await page.click("#engine-disconnect");
      await page.waitForFunction(() => (document.getElementById("analysis-status").textContent ?? "").includes("エンジン停止")
        || document.getElementById("engine-state").textContent === "停止中");
      assert.deepEqual(errors, []);
    } finally {
      await page.close();
    }
  });
});
