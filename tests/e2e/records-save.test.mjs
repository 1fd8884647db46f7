// Saving in Chromium: download, save-file picker, the desktop host's bridge, the save menu entries,
// and a turned record that reopens looking as it was shown.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { serveWeb } from "../support/serve-web.mjs";
import { launchChromium, downloadBytes } from "../support/chromium.mjs";
import { editorState, message, shownStones, SGF_9 } from "./records-helpers.mjs";
import { clickPoint } from "./editor-helpers.mjs";

let server, browser;
before(async () => {
  server = await serveWeb();
  browser = await launchChromium({ acceptDownloads: true });
});
after(async () => {
  await browser?.close();
  await server?.close();
});

/** Opens the page with `init` run before any of its scripts; counts "rove-record-saved". */
async function open(init = () => {}) {
  const page = await browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  await page.addInitScript(init);
  await page.addInitScript(() => {
    window.savedEvents = 0;
    window.addEventListener("rove-record-saved", () => { window.savedEvents++; });
  });
  await page.goto(server.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  return { page, errors };
}

async function downloadOf(page, action) {
  const [download] = await Promise.all([page.waitForEvent("download"), action()]);
  return { name: download.suggestedFilename(), body: await downloadBytes(download) };
}

const noPicker = () => { window.showSaveFilePicker = undefined; };

test("browser download: a turned record is saved as shown and reopens looking the same", async () => {
  const { page, errors } = await open(noPicker);
  await page.evaluate((text) => Vennor.pasteRecord(text), SGF_9);
  await page.click("#board-lock");
  await clickPoint(page, 8, 0);
  await page.click("#rotate-right");
  await page.click("#mirror");
  await page.click("#rotate-right");
  const shown = await shownStones(page);

  await page.click("#save-menu-button");
  const saved = await downloadOf(page, () => page.click("#menu-save"));
  assert.equal(saved.name, "貼り付けた棋譜.sgf");
  const text = saved.body.toString("utf8");
  assert.match(text, /^\(;GM\[1\]FF\[4\]SZ\[9\]PB\[黒さん\]PW\[白さん\]CA\[UTF-8\]KM\[0\];B\[gc\]/);
  assert.deepEqual(await message(page), { text: "SGFをダウンロードしました。保存先はブラウザーの設定に従います。", error: false, shown: true });
  assert.equal((await editorState(page)).dirty, true, "a download does not prove the file was kept");
  assert.equal(await page.evaluate(() => window.savedEvents), 1);
  assert.equal(await page.evaluate(() => document.getElementById("save-menu").hidden), true);

  const { page: other } = await open(noPicker);
  await other.evaluate((text) => Vennor.pasteRecord(text), text);
  assert.equal(await shownStones(other), shown);
  assert.equal((await editorState(other)).rotation, 0);
  await other.close();

  // The plain browser asks before leaving a dirty record.
  const asked = new Promise((resolve) => page.once("dialog", (d) => { resolve(d.type()); d.dismiss(); }));
  await page.close({ runBeforeUnload: true });
  assert.equal(await asked, "beforeunload");
  assert.deepEqual(errors, []);
});

test("save menu entries: main line, main line without comments, board image, print preview", async () => {
  const { page, errors } = await open(noPicker);
  await page.evaluate(() => Vennor.pasteRecord("(;GM[1]SZ[9]GN[g]C[root note];B[aa]C[c1](;W[bb]N[n])(;W[cc]))"));
  await page.click("#tab-save");
  await page.waitForFunction(() => window.savedEvents === 1);
  assert.equal(await page.isDisabled("#save-main"), false);

  const main = await downloadOf(page, () => page.click("#save-main"));
  assert.equal(main.name, "本譜.sgf");
  assert.equal(main.body.toString("utf8"), "(;GM[1]SZ[9]GN[g]C[root note]CA[UTF-8]KM[0];B[aa]C[c1];W[bb]N[n])\n");
  const clean = await downloadOf(page, () => page.click("#save-clean"));
  assert.equal(clean.name, "本譜_コメントなし.sgf");
  assert.equal(clean.body.toString("utf8"), "(;GM[1]SZ[9]GN[g]CA[UTF-8]KM[0];B[aa];W[bb])\n");

  await page.selectOption("#image-format", "png");
  const image = await downloadOf(page, () => page.click("#save-image"));
  assert.equal(image.name, "盤面.png");
  const width = await page.evaluate(() => Math.round(document.getElementById("board").getBoundingClientRect().width));
  assert.equal(image.body.readUInt32BE(16), width);
  assert.equal(image.body.readUInt32BE(20), width);

  // The drawn image leaves out the keyboard frame and shows the asked step; the board is put back.
  await page.focus("#board");
  await page.keyboard.press("ArrowRight");
  const raster = await page.evaluate(async () => {
    const { S } = await import("/editor/state.js");
    const { rasterAt } = await import("/editor/save-menu.js");
    const url = (surface) => surface.toDataURL("image/png");
    const framed = S.keyboardBoard;
    const shown = url(rasterAt());
    S.keyboardBoard = false;
    const plain = url(rasterAt());
    S.keyboardBoard = true;
    const start = url(rasterAt(0));
    return { framed, same: shown === plain, startDiffers: start !== plain, kept: [S.keyboardBoard, S.index] };
  });
  assert.deepEqual(raster, { framed: true, same: true, startDiffers: true, kept: [true, 2] });

  await page.click("#print");
  await page.locator("#print-preview").waitFor();
  assert.equal(await page.locator("#print-status").textContent(), "表示中の盤面を印刷、または画像として保存します。");
  await page.click("#print-close");

  // A main line with nothing on it: only the whole-record save stays possible.
  await page.evaluate(() => Vennor.pasteRecord("(;GM[1]SZ[9](;C[empty])(;B[aa]))"));
  assert.deepEqual(await page.evaluate(() => ["save", "save-main", "save-clean", "save-image", "print"]
    .map((id) => document.getElementById(id).disabled)), [false, true, true, false, false]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("save-file picker: the file type, dirty flag cleared; cancel is silent; refusals fall back to a download", async () => {
  const { page, errors } = await open(() => {
    window.pickerCalls = [];
    window.pickerMode = "ok";
    window.showSaveFilePicker = async (options) => {
      window.pickerCalls.push(options);
      if (window.pickerMode !== "ok") throw new DOMException("picker says no", window.pickerMode);
      return {
        name: "選んだ名前.sgf",
        createWritable: async () => {
          const parts = [];
          return { write: async (blob) => parts.push(await blob.text()), close: async () => { window.pickerText = parts.join(""); } };
        },
      };
    };
  });
  await page.selectOption("#size", "9");
  await clickPoint(page, 4, 4);
  await page.click("#tab-save");
  await page.waitForFunction(() => window.pickerText !== undefined);
  const options = await page.evaluate(() => window.pickerCalls[0]);
  assert.deepEqual(options, {
    suggestedName: "rove.sgf", types: [{ description: "SGF棋譜", accept: { "application/x-go-sgf": [".sgf"] } }],
  });
  assert.match(await page.evaluate(() => window.pickerText), /;B\[ee\]\)/);
  assert.equal((await editorState(page)).dirty, false);
  assert.deepEqual(await message(page), { text: "SGFファイルを保存しました：選んだ名前.sgf", error: false, shown: true });
  assert.equal(await page.evaluate(() => window.savedEvents), 1);

  await clickPoint(page, 2, 2);
  await page.evaluate(() => { window.pickerMode = "AbortError"; });
  await page.evaluate(() => document.getElementById("save").click());
  await page.waitForFunction(() => window.pickerCalls.length === 2);
  assert.deepEqual(await message(page), { text: "2手目を記録しました。", error: false }, "nothing said");
  assert.equal((await editorState(page)).dirty, true);

  await page.evaluate(() => { window.pickerMode = "InvalidStateError"; });
  await page.evaluate(() => document.getElementById("save").click());
  await page.waitForFunction(() => !document.getElementById("message").hidden);
  assert.deepEqual(await message(page), { text: "保存先を開けませんでした：picker says no", error: true });

  await page.evaluate(() => { window.pickerMode = "SecurityError"; });
  const fallback = await downloadOf(page, () => page.evaluate(() => document.getElementById("save").click()));
  assert.equal(fallback.name, "rove.sgf");
  assert.equal((await editorState(page)).dirty, true);
  assert.deepEqual(errors, []);
  await page.close();
});

test("desktop host bridge: desktop_save with name and bytes; saved, cancelled and refused answers", async () => {
  const { page, errors } = await open(() => {
    window.hostCalls = [];
    window.hostAnswer = { saved: true };
    window.zelvoHost = {
      invoke: async (command, args) => {
        window.hostCalls.push({ command, args });
        if (command !== "desktop_save") return {};
        if (window.hostAnswer instanceof Error) throw window.hostAnswer;
        return window.hostAnswer;
      },
    };
  });
  assert.equal(await page.isDisabled("#save"), true, "nothing to save on a new board");
  assert.equal(await page.isDisabled("#menu-save"), true);
  await page.selectOption("#size", "9");
  await clickPoint(page, 4, 4);
  assert.equal(await page.isDisabled("#menu-save"), false);
  await page.click("#save-menu-button");
  await page.click("#menu-save");
  await page.waitForFunction(() => window.hostCalls.some((c) => c.command === "desktop_save"));
  await page.waitForFunction(() => document.getElementById("message").textContent === "SGFファイルを保存しました：rove.sgf");
  const call = await page.evaluate(() => {
    const { args } = window.hostCalls.find((c) => c.command === "desktop_save");
    const bytes = Uint8Array.from(atob(args.base64), (c) => c.charCodeAt(0));
    return { name: args.name, text: new TextDecoder().decode(bytes), keys: Object.keys(args) };
  });
  assert.deepEqual(call, {
    name: "rove.sgf", keys: ["name", "base64"],
    text: "(;GM[1]FF[4]CA[UTF-8]AP[VennorEditor:0.4.0]SZ[9]KM[0];B[ee])\n",
  });
  assert.equal((await editorState(page)).dirty, false);
  assert.equal(await page.evaluate(() => window.savedEvents), 1);

  await clickPoint(page, 2, 2);
  await page.evaluate(() => { window.hostAnswer = { saved: false }; });
  await page.evaluate(() => document.getElementById("save").click());
  await page.waitForFunction(() => window.hostCalls.filter((c) => c.command === "desktop_save").length === 2);
  assert.equal((await editorState(page)).dirty, true, "a cancelled dialog keeps the record dirty");
  assert.equal((await message(page)).error, false);

  await page.evaluate(() => { window.hostAnswer = new Error("ファイルが大きすぎます"); });
  await page.evaluate(() => document.getElementById("save").click());
  await page.waitForFunction(() => !document.getElementById("message").hidden);
  assert.deepEqual(await message(page), { text: "保存できません：ファイルが大きすぎます", error: true });
  assert.equal((await editorState(page)).dirty, true);
  assert.equal(await page.evaluate(() => window.savedEvents), 1);
  assert.deepEqual(errors, []);
  await page.close();
});

test("a finished save shows the written file's name: animation, board image, main line, whole record", async () => {
  const { page, errors } = await open(() => {
    window.hostCalls = [];
    window.zelvoHost = {
      invoke: async (command, args) => {
        if (command !== "desktop_save") return {};
        window.hostCalls.push(args);
        return args.name === "本譜.sgf" ? { saved: false } : { saved: true, name: `保存先の${args.name}` };
      },
    };
  });
  await page.evaluate(() => Vennor.pasteRecord("(;GM[1]SZ[9];B[cc];W[gg])"));
  await page.click("#tab-save");
  await page.waitForFunction(() => window.hostCalls.length === 1);
  const note = async (count) => {
    await page.waitForFunction((n) => window.hostCalls.length === n, count);
    return page.waitForFunction(() => {
      const line = document.getElementById("message");
      return !line.hidden && line.classList.contains("notice") && line.textContent;
    }).then((h) => h.jsonValue());
  };
  assert.equal(await note(1), "SGFファイルを保存しました：保存先の貼り付けた棋譜.sgf");

  await page.click("#gif-options > summary");
  await page.click("#gif-create");
  await page.locator("#gif-save").waitFor();
  await page.click("#gif-save");
  assert.equal(await note(2), "手順のGIF画像を保存しました：保存先の手順.gif");
  const head = await page.evaluate(() => atob(window.hostCalls[1].base64.slice(0, 8)).slice(0, 6));
  assert.equal(head, "GIF89a", "the animation's bytes travel as base64");

  await page.click("#save-image");
  assert.equal(await note(3), "盤面の画像を保存しました：保存先の盤面.png");

  // A cancelled dialog leaves the previous note alone; the next plain report hides it.
  await page.click("#save-main");
  await page.waitForFunction(() => window.hostCalls.length === 4);
  assert.deepEqual(await message(page), { text: "盤面の画像を保存しました：保存先の盤面.png", error: false, shown: true });
  await page.click("#back");
  assert.equal(await page.evaluate(() => document.getElementById("message").hidden), true);
  assert.deepEqual(errors, []);
  await page.close();
});
