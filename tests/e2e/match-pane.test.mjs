// The match pane's form in Chromium: defaults, the player and limit choices, and every message a
// start refuses with (no engine play here).
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { browserSuite, openPage } from "../support/chromium.mjs";
import { ARTIFACTS } from "../support/xvfb.mjs";
import { loadRecord, clickPoint, record } from "./editor-helpers.mjs";

const suite = browserSuite();

async function open() {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await page.click("#tab-match");
  return { page, errors };
}

/** Installs stand-in engine registrations as the analysis controller would offer them. */
async function registrations(page) {
  await page.evaluate(async () => {
    const current = { name: "いつもの", exe: "/opt/katago", model: "/opt/m.bin.gz" };
    const { connectMatch } = await import("/match/pane.js");
    connectMatch({ analysis: { config: () => current, profiles: () => [{ ...current, name: "強い" }] } });
    window.dispatchEvent(new Event("rove-engine-profiles"));
  });
}

const status = (page) => page.locator("#match-status").textContent();

async function startWith(page, fields) {
  for (const [selector, value] of fields) {
    const tag = await page.locator(selector).evaluate((node) => node.tagName);
    if (tag === "SELECT") await page.selectOption(selector, value);
    else await page.fill(selector, value);
  }
  await page.click("#match-start");
  await page.waitForFunction(() => document.getElementById("match-status").classList.contains("error"));
  return status(page);
}

test("defaults: a human for Black, the current engine for White, and the limits that go with each", async () => {
  const { page, errors } = await open();
  assert.equal(await status(page), "対局者を選び「対局開始」を押してください。");
  assert.equal(await page.locator("#match-black-player option:checked").textContent(), "人間");
  assert.equal(await page.locator("#match-white-player option:checked").textContent(), "現在のKataGo設定");
  assert.deepEqual(await page.locator("#match-black-time option").allTextContents(), ["無制限", "30秒", "60秒", "指定"]);
  assert.deepEqual(await page.locator("#match-white-time option").allTextContents(), ["無制限", "0.1秒", "0.5秒", "1.0秒", "2.0秒", "指定"]);
  assert.equal(await page.locator("#match-white-time").inputValue(), "1.0");
  assert.equal(await page.locator("#match-white-visits").inputValue(), "500");
  assert.equal(await page.locator("#match-black-visits").isVisible(), false, "no visits for a human");
  assert.equal(await page.locator("#match-black-custom-time").isVisible(), false);
  await page.selectOption("#match-black-time", "custom");
  assert.equal(await page.locator("#match-black-custom-time").isVisible(), true);
  assert.equal(await page.locator("#match-black-name").getAttribute("placeholder"), "未入力なら選択名");
  for (const [id, value] of [["match-komi", "6.5"], ["match-threshold", "0.1"], ["match-turns", "3"]]) {
    assert.equal(await page.locator(`#${id}`).inputValue(), value, id);
  }
  assert.equal(await page.locator("#match-auto-resign").isChecked(), true);
  assert.equal(await page.locator("#match-resume").isDisabled(), true);

  await registrations(page);
  assert.deepEqual(await page.locator("#match-white-player option").allTextContents(), ["人間", "現在のKataGo設定", "強い"]);
  await page.selectOption("#match-black-player", "profile:強い");
  assert.equal(await page.locator("#match-black-time").inputValue(), "1.0", "an engine's default time");
  assert.equal(await page.locator(".match-player").first().locator("label span").nth(1).textContent(), "時間制限");
  await page.screenshot({ path: path.join(ARTIFACTS, "match-pane.png") });
  assert.deepEqual(errors, []);
  await page.close();
});

test("a start refuses bad limits, two humans, a bad komi and an incomplete resignation rule", async () => {
  const { page, errors } = await open();
  assert.equal(await startWith(page, []), "エンジン設定で実行ファイルとモデルを指定してください。", "no engine settings yet");
  await registrations(page);
  assert.equal(await startWith(page, []), "対局を中断しました：エンジンを操作できません。", "a valid form, no engine route in a plain browser");
  await page.evaluate(async () => (await import("/match/pane.js")).connectMatch({ phone: true }));
  assert.equal(await startWith(page, []), "対局はPCで起動したZelvoのウィンドウで利用してください。", "on a phone");
  const cases = [
    [[["#match-black-time", "custom"], ["#match-black-custom-time", "0.05"]], "時間は0.1秒以上で入力するか、無制限を選んでください。"],
    [[["#match-white-time", "custom"], ["#match-white-custom-time", ""]], "時間は0.1秒以上で入力するか、無制限を選んでください。"],
    [[["#match-white-visits", "custom"], ["#match-white-custom-visits", "0"]], "訪問数は1〜1000000000の整数で入力してください。"],
    [[["#match-white-player", "human"]], "少なくとも片方にKataGoを選んでください。"],
    [[["#match-komi", "6.3"]], "コミを0.5刻みの数値で入力してください。"],
    [[["#match-threshold", "12"]], "投了条件を入力してください。"],
    [[["#match-turns", ""]], "投了条件を入力してください。"],
  ];
  for (const [fields, message] of cases) {
    await page.reload();
    await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
    await page.click("#tab-match");
    await registrations(page);
    assert.equal(await startWith(page, fields), message, JSON.stringify(fields));
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("a new record clears the names and the match name", async () => {
  const { page, errors } = await open();
  await page.fill("#match-black-name", "山田");
  await page.fill("#match-name", "練習");
  await page.evaluate(() => window.dispatchEvent(new Event("rove-record-replaced")));
  assert.equal(await page.locator("#match-black-name").inputValue(), "");
  assert.equal(await page.locator("#match-name").inputValue(), "");
  assert.equal(await page.evaluate(() => [RoveMatch.locked, RoveMatch.phase].join()), "false,idle");
  assert.deepEqual(errors, []);
  await page.close();
});

test("while a match holds the page every editing path is refused; Escape pauses and frees it", async () => {
  const { page, errors } = await open();
  await loadRecord(page, "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc];W[gg];B[cg])", { editing: true, index: 3 });
  const before = await record(page);
  await page.evaluate(async () => (await import("/match/pane.js")).setPhase("playing", "対局中"));
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("match-running")), true);
  assert.equal(await page.locator("#match-start").isDisabled(), true);
  assert.equal(await page.locator("#match-komi").isDisabled(), true);

  for (const id of ["pass", "turn", "delete-move", "back", "first", "insert", "score", "flip-colors", "mirror"]) {
    await page.click(`#${id}`);
  }
  await page.selectOption("#size", "13");
  await page.selectOption("#handicap", "2");
  await page.fill("#komi-input", "0.5");
  await page.locator("#komi-input").press("Enter");
  await page.locator(".ws-footer").click();
  for (const key of ["ArrowLeft", "Delete", "Control+z", "Home", "Enter"]) await page.keyboard.press(key);
  const box = await page.locator("#board").boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
  await page.mouse.wheel(0, -200);
  await clickPoint(page, 4, 4); // a board click goes to the match, which waits for no human here
  await page.click("#tab-moves"); // the tabs stay usable
  assert.equal(await page.locator("#pane-moves").isVisible(), true);
  await page.click("#tool-summary"); // the clear-board button sits in the tool pop-up, if it opens at all
  if (await page.locator("#clear-board").isVisible()) await page.click("#clear-board");
  await page.click("#tab-record");
  await page.fill("#sgf", "(;SZ[9];B[ee])");
  await page.click("#import-text");
  await page.click("#rotate-right"); // so do the view's orientation buttons
  assert.equal(await page.locator("#rotation-angle").textContent(), "90°");

  assert.equal(await record(page), before, "the record is untouched");
  assert.equal(await page.locator("#move").textContent(), "手数3／3手");
  assert.equal(await page.locator("#score-panel").count(), 0, "no scoring panel opened");

  await page.click("#tab-match");
  await page.locator(".ws-footer").click(); // Escape in the tabs belongs to the tabs
  await page.keyboard.press("Escape");
  assert.equal(await status(page), "中断しました。");
  assert.equal(await page.evaluate(() => [RoveMatch.locked, RoveMatch.phase].join()), "false,paused");
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("match-running")), false);
  assert.equal(await page.locator("#match-resume").isDisabled(), false);
  await page.click("#back");
  assert.equal(await page.locator("#move").textContent(), "手数2／3手", "the editor is usable again");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the match record: the shown line only, in the displayed orientation; saving pauses a match first", async () => {
  const { page, errors } = await open();
  const text = "(;GM[1]FF[4]CA[Shift_JIS]SZ[9]KM[6.5]GN[秋:練習?](;B[aa];W[bb];B[cc])(;B[ia];W[hb];B[gg];W[ff]))";
  await loadRecord(page, text, { editing: true });
  await page.evaluate(async () => {
    const { chooseLine, at } = await import("/editor/navigation.js");
    const { S } = await import("/editor/state.js");
    await chooseLine(S.branchCatalog[1]);
    await at(2);
  });
  await page.click("#rotate-right");
  await page.click("#mirror");
  await page.evaluate(async () => {
    const pane = await import("/match/pane.js");
    pane.refreshRecordView();
    pane.setPhase("playing", "対局中");
    window.savedFiles = [];
    globalThis.showSaveFilePicker = async ({ suggestedName }) => ({
      createWritable: async () => ({
        write: async (blob) => window.savedFiles.push([suggestedName, blob.type, await blob.text()]),
        close: async () => {},
      }),
    });
  });
  // Turned a quarter clockwise after a mirror: (x, y) → (y, x).
  const expected = "(;GM[1]FF[4]CA[UTF-8]SZ[9]KM[6.5]GN[秋:練習?];B[ai];W[bh])\n";
  assert.equal(await page.locator("#match-record").inputValue(), expected);
  await page.click("#match-save");
  await page.waitForFunction(() => window.savedFiles.length === 1);
  assert.deepEqual(await page.evaluate(() => window.savedFiles[0]), ["秋_練習_.sgf", "application/x-go-sgf;charset=utf-8", expected]);
  assert.equal(await status(page), "保存のため中断しました。保存後に再開できます。");
  assert.equal(await page.evaluate(() => RoveMatch.phase), "paused");
  await page.click("#rotate-reset");
  assert.equal(await page.locator("#match-record").inputValue(), "(;GM[1]FF[4]CA[UTF-8]SZ[9]KM[6.5]GN[秋:練習?];B[ia];W[hb])\n",
    "shown in the original orientation again");
  assert.deepEqual(errors, []);
  await page.close();
});

/**
 * Offers a registration whose engine requests go to a scripted engine in the page: every command
 * succeeds, and an engine move plays `move`.
 */
async function scriptedEngine(page, move) {
  await page.evaluate(async (move) => {
    const slots = {};
    const current = { name: "台本", exe: "/opt/katago", model: "/opt/m.bin.gz" };
    const { connectMatch } = await import("/match/pane.js");
    const analysis = {
      config: () => current,
      profiles: () => [],
      suspend: async () => {},
      rawCall: async (action, payload) => {
        const slot = (slots[payload.session] ??= { out: [], running: false });
        if (action === "start" || action === "stop") slot.running = action === "start";
        if (action === "send") {
          for (const text of payload.commands) {
            const [id, word] = text.split(" ");
            if (word === "name") slot.out.push(`=${id} KataGo`, "");
            else if (word === "list_commands") slot.out.push(`=${id} kata-genmove_analyze`, "kata-set-param", "kata-set-rules", "set_position", "");
            else if (word === "kata-genmove_analyze") slot.out.push(`=${id}`, `play ${move}`, "");
            else slot.out.push(`=${id} `, "");
          }
        }
        if (action !== "poll") return { accepted: true, running: slot.running, meta: { kind: "katago" } };
        return { events: slot.out.splice(0).map((line) => ({ type: "gtp", line })), running: slot.running };
      },
    };
    connectMatch({ analysis });
    window.dispatchEvent(new Event("rove-engine-profiles"));
  }, move);
}

/** Presses "対局開始" and starts from the position shown when asked. */
async function startHere(page) {
  await page.click("#match-start");
  await page.locator("#match-start-dialog").waitFor();
  assert.equal(await page.locator("#match-start-dialog .dialog-message").textContent(),
    "棋譜や石の配置が残っています。盤面をクリアしますか？\nクリアすると手順・置き石・記号を消します。路数とコミは維持します。必要な棋譜は先に保存してください。");
  assert.deepEqual(await page.locator("#match-start-dialog button").allTextContents(),
    ["盤面をクリアして開始", "現在の局面から開始", "キャンセル"]);
  await page.click("#match-start-dialog button[value=current]");
}

test("a human who lets the clock run out loses on time; two passes end without a result", async () => {
  const { page, errors } = await open();
  await loadRecord(page, "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc])", { editing: true, index: 1 });
  await scriptedEngine(page, "pass");
  await page.selectOption("#match-black-player", "current");
  await page.selectOption("#match-white-player", "human");
  await page.selectOption("#match-white-time", "custom");
  await page.fill("#match-white-custom-time", "1.5");
  const seen = page.waitForFunction(() => document.getElementById("match-clock").textContent === "白 残り 1.5秒");
  await startHere(page);
  await seen;
  assert.equal(await status(page), "○ 白番：あなたの手番です。盤上をクリックしてください。");
  await page.waitForFunction(() => RoveMatch.phase === "finished");
  assert.equal(await status(page), "白の時間切れです。");
  assert.equal(await page.locator("#match-status").evaluate((node) => node.classList.contains("emphasis")), true);
  assert.equal(await page.locator("#match-clock").isHidden(), true);
  assert.match(await record(page), /RE\[B\+T\]/);
  assert.match(await page.locator("#match-record").inputValue(), /RE\[B\+T\].*;B\[cc\]\)/);
  assert.equal(await page.locator("#match-score").isHidden(), true, "no scoring after a result");
  await page.click("#match-status");
  assert.equal(await page.locator("#match-status").evaluate((node) => node.classList.contains("emphasis")), false);
  assert.equal(await status(page), "白の時間切れです。", "the text stays");

  // A start after a pass: the engine's pass ends the game without a result, and scoring opens.
  await loadRecord(page, "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc];W[])", { editing: true, index: 2 });
  await page.selectOption("#match-white-time", "0");
  await startHere(page);
  // The phase still reads "finished" from the first game until this one starts: wait for its end.
  await page.waitForFunction(() => RoveMatch.phase === "finished"
    && document.getElementById("match-status").textContent.startsWith("２回連続のパス"));
  assert.equal(await status(page), "２回連続のパスで終局しました。勝敗判定で死に石・セキを指定してください。");
  assert.doesNotMatch(await record(page), /RE\[/);
  assert.match(await record(page), /;W\[\];B\[\]\)/);
  await page.click("#match-score");
  await page.locator("#score-panel").waitFor();
  assert.deepEqual(errors, []);
  await page.close();
});

test("a game that ends on time withdraws the questions asked about it", async () => {
  const { page, errors } = await open();
  const questions = [["#match-resign", "投了しますか？"], ["#match-end", "対局を終了しますか？棋譜はそのまま残ります。"]];
  for (const [button, question] of questions) {
    await loadRecord(page, "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc])", { editing: true, index: 1 });
    await scriptedEngine(page, "pass");
    await page.selectOption("#match-black-player", "current");
    await page.selectOption("#match-white-player", "human");
    await page.selectOption("#match-white-time", "custom");
    await page.fill("#match-white-custom-time", "4");
    await startHere(page);
    await page.waitForFunction(() => document.getElementById("match-status").textContent.startsWith("○ 白番：あなたの手番です。"));
    await page.click(button);
    await page.locator("#app-confirm-dialog .dialog-message").getByText(question).waitFor();
    // The clock runs out underneath the question: the game ends on time and the question goes away.
    await page.waitForFunction(() => RoveMatch.phase === "finished");
    await page.locator("#app-confirm-dialog").waitFor({ state: "detached" });
    assert.equal(await status(page), "白の時間切れです。", question);
    assert.match(await record(page), /RE\[B\+T\]/, question);
    // Nothing is left holding the dialogs: the page can ask again.
    assert.equal(await page.evaluate(async () => (await import("/editor/dialogs.js")).RoveDialogs.busy), false);
  }
  assert.deepEqual(errors, []);
  await page.close();
});
