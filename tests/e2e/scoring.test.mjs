// The scoring mode in Chromium, driven by mouse: marking dead groups and seki, both rules, the komi
// field's one undoable edit, invalid fields, the overlay, and the editor locked while it is open.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { browserSuite, openPage } from "../support/chromium.mjs";
import { ARTIFACTS } from "../support/xvfb.mjs";
import { loadRecord, clickPoint, displayPixel, pixelAt, record } from "./editor-helpers.mjs";

const suite = browserSuite();

// Black wall on column d, White wall on column f, five dead White stones on a1..a5 (top-left).
const WALLS = "(;GM[1]FF[4]SZ[9]KM[6.5]AB[da][db][dc][dd][de][df][dg][dh][di]"
  + "AW[fa][fb][fc][fd][fe][ff][fg][fh][fi][aa][ab][ac][ad][ae])";

async function open(text = WALLS) {
  const { page, errors } = await openPage(suite.browser.context, suite.server.url);
  await loadRecord(page, text, { editing: true });
  return { page, errors };
}

function panelOf(page) {
  return page.frameLocator('iframe[title="勝敗判定の操作と計算結果"]');
}

async function texts(page) {
  const frame = panelOf(page);
  return {
    heading: await frame.locator("#score-heading").textContent(),
    formula: await frame.locator("#formula").innerText(),
    result: await frame.locator("#result").textContent(),
    operation: await frame.locator("#operation").textContent(),
    rule: await frame.locator("#rule").textContent(),
  };
}

async function startScoring(page) {
  await page.getByRole("button", { name: "勝敗判定", exact: true }).click();
  await panelOf(page).locator("#result").filter({ hasText: /勝ち|持碁/ }).waitFor();
}

const dark = ([r, g, b]) => r + g + b < 200;
const light = ([r, g, b]) => r + g + b > 600;

test("an empty board: the button after the turn button, and White wins by the komi", async () => {
  const { page, errors } = await open("(;GM[1]FF[4]SZ[9]KM[6.5])");
  const button = page.locator("#turn + #score");
  assert.equal(await button.getAttribute("title"), "元の碁盤で死に石・セキを指定し、日本ルール・中国ルールの結果を表示します");
  await startScoring(page);
  const shown = await texts(page);
  assert.equal(shown.heading, "日本ルールでの計算結果");
  assert.equal(shown.formula, "黒：0（地）−0（取られた石）＝0\n白：0（地）−0（取られた石）＋6.5（コミ）＝6.5");
  assert.equal(shown.result, "白の6.5目勝ち");
  assert.equal(shown.operation, "死に石を指定してください");
  assert.equal(await page.getByRole("dialog", { name: "勝敗判定" }).locator(".score-bar").textContent(),
    "勝敗判定（ここをドラッグして移動）×");
  assert.deepEqual(errors, []);
  await page.close();
});

test("marking a dead group, the Chinese count, seki, and clearing the marks", async () => {
  const { page, errors } = await open();
  const before = await record(page);
  // Shown turned and mirrored: clicks and the overlay follow the display orientation.
  await page.click("#rotate-right");
  await page.click("#mirror");
  await startScoring(page);
  assert.equal((await texts(page)).result, "白の33.5目勝ち");

  const deadStone = await displayPixel(page, 0, 2);
  assert.ok(light(await pixelAt(page, deadStone.px, deadStone.py)), "a White stone before marking");
  await clickPoint(page, 0, 2);
  let shown = await texts(page);
  assert.equal(shown.formula, "黒：27（地）−0（取られた石）＝27\n白：27（地）−5（取られた石）＋6.5（コミ）＝28.5");
  assert.equal(shown.result, "白の1.5目勝ち");
  assert.ok(dark(await pixelAt(page, deadStone.px, deadStone.py)), "a Black territory square where it stood");
  const dame = await displayPixel(page, 4, 4);
  const red = await pixelAt(page, dame.px, dame.py);
  assert.ok(red[0] > 140 && red[1] < 90, `a red dame dot, got ${red}`);

  await panelOf(page).locator("#rule").click();
  shown = await texts(page);
  assert.equal(shown.heading, "中国ルールでの計算結果");
  assert.equal(shown.rule, "日本ルール");
  assert.equal(shown.formula, "黒：9（石）＋27（地）＝36\n白：9（石）＋27（地）＋6.5（コミ）＋0（補正）＝42.5");
  assert.equal(shown.result, "白の6.5目勝ち");
  await panelOf(page).locator("#rule").click();

  // The dead group marked again as seki leaves the dead set; the Black wall in seki voids its
  // territory under Japanese rules only.
  await panelOf(page).locator("#seki-mode").check();
  assert.equal((await texts(page)).operation, "セキの石を指定してください");
  await clickPoint(page, 0, 0);
  await clickPoint(page, 3, 4);
  shown = await texts(page);
  assert.equal(shown.formula, "黒：0（地）−0（取られた石）＝0\n白：27（地）−0（取られた石）＋6.5（コミ）＝33.5");
  await panelOf(page).locator("#seki-mode").uncheck();
  await clickPoint(page, 0, 0);
  assert.equal((await texts(page)).formula, "黒：0（地）−0（取られた石）＝0\n白：27（地）−5（取られた石）＋6.5（コミ）＝28.5",
    "a seki group clicked in dead mode is dead; the Black wall stays in seki");
  await page.screenshot({ path: path.join(ARTIFACTS, "scoring-marked.png") });

  await panelOf(page).locator("#reset").click();
  assert.equal((await texts(page)).result, "白の33.5目勝ち");
  assert.equal(await record(page), before, "marking never changes the record");
  assert.deepEqual(errors, []);
  await page.close();
});

test("the komi field changes KM as one undo step; captures and bad numbers do not touch the record", async () => {
  const { page, errors } = await open();
  await startScoring(page);
  const frame = panelOf(page);
  await frame.locator("#capturedB").fill("3");
  assert.equal((await texts(page)).result, "白の30.5目勝ち");
  assert.match(await record(page), /KM\[6\.5\]/);

  await frame.locator("#komi").fill("7");
  assert.equal((await texts(page)).result, "白の31目勝ち");
  assert.match(await record(page), /KM\[7\]/);
  assert.equal(await page.locator("#komi-input").inputValue(), "7");
  assert.equal(await page.locator("#komi-input").isDisabled(), true, "the board's komi field stays disabled");

  for (const [id, value] of [["komi", "6.3"], ["capturedW", "-1"], ["adjust", "1.5"], ["capturedB", ""]]) {
    const old = await frame.locator(`#${id}`).inputValue();
    await frame.locator(`#${id}`).fill(value);
    assert.equal(await frame.locator("#problem").textContent(), "コミ・アゲハマ・補正を正しい数値で入力してください。", id);
    assert.equal((await texts(page)).result, "白の31目勝ち", `${id}: the last result stays`);
    await frame.locator(`#${id}`).fill(old);
  }
  assert.equal(await frame.locator("#problem").isHidden(), true);
  assert.match(await record(page), /KM\[7\]/);

  await frame.locator("#close").click();
  await page.locator("#score-panel").waitFor({ state: "detached" });
  await page.click("#undo");
  assert.match(await record(page), /KM\[6\.5\]/, "one undo step brings the old komi back");
  assert.deepEqual(errors, []);
  await page.close();
});

test("while open the editor is locked; closing by × or by the panel's removal frees it", async () => {
  const { page, errors } = await open("(;GM[1]FF[4]SZ[9]KM[6.5];B[cc];W[gg])");
  await page.click("#last");
  const before = await record(page);
  await startScoring(page);
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("scoring-mode")), true);
  for (const selector of [".ws-header", ".nav-row", ".board-side", "#side-panel"]) {
    assert.equal(await page.locator(selector).evaluate((node) => node.inert), true, selector);
  }
  await clickPoint(page, 4, 4); // an empty point: nothing to mark, nothing played
  await page.keyboard.press("ArrowLeft");
  await page.mouse.wheel(0, -200);
  assert.equal(await page.locator("#move").textContent(), "手数2／2手");
  assert.equal(await record(page), before);
  const refused = await page.evaluate(() => {
    const out = [];
    for (const call of [() => Vennor.analysisSnapshot(), () => Vennor.getSgf(), () => Vennor.matchPlay(null, Vennor.peekAnalysisSnapshot())]) {
      try { call(); out.push("ok"); } catch (error) { out.push(error.message); }
    }
    out.push(Vennor.previewAnalysis({ labels: {} }));
    return out;
  });
  assert.deepEqual(refused, ["挿入・勝敗判定・未反映の入力を終了してください。",
    "挿入・勝敗判定・編集中の入力を終了してから取り込んでください。", "盤面を変更できません。", false]);

  // The panel can be dragged by its bar and stays inside the viewport.
  const bar = page.locator(".score-bar span");
  const box = await bar.boundingBox();
  await page.mouse.move(box.x + 20, box.y + 5);
  await page.mouse.down();
  await page.mouse.move(1, 1, { steps: 3 });
  await page.mouse.up();
  const moved = await page.locator("#score-panel").boundingBox();
  assert.deepEqual([moved.x, moved.y], [0, 0]);

  await page.getByRole("button", { name: "勝敗判定を閉じる" }).click();
  await page.locator("#score-panel").waitFor({ state: "detached" });
  assert.equal(await page.locator("#side-panel").evaluate((node) => node.inert), false);
  await clickPoint(page, 4, 4);
  assert.equal(await page.locator("#move").textContent(), "手数3／3手");

  // A panel removed by other means ends the mode at the next poll.
  await startScoring(page);
  await page.evaluate(() => document.getElementById("score-panel").remove());
  await page.waitForFunction(() => !document.documentElement.classList.contains("scoring-mode"));
  assert.equal(await page.locator(".board-side").evaluate((node) => node.inert), false);
  assert.deepEqual(errors, []);
  await page.close();
});
