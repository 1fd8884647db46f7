// The importers and the board-image exports in the real page.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import { serveWeb } from "../support/serve-web.mjs";
import { launchChromium, openPage } from "../support/chromium.mjs";

const NGF = fs.readFileSync(new URL("../fixtures/formats/sample-sjis.ngf", import.meta.url));

test("GoImport reads a Shift_JIS NGF and GoExport makes board images and the print preview", async () => {
  const server = await serveWeb({
    extra: { "/favicon.ico": ["image/x-icon", ""], "/fixtures/sample-sjis.ngf": ["application/octet-stream", NGF] },
  });
  const browser = await launchChromium();
  try {
    const { page, errors } = await openPage(browser.context, server.url);
    const imported = await page.evaluate(async () => {
      const bytes = new Uint8Array(await (await fetch("/fixtures/sample-sjis.ngf")).arrayBuffer());
      const result = GoImport.parse(GoImport.decode(bytes, "sample-sjis.ngf", "shift_jis"));
      return {
        sgf: GoSgf.write(result.root), size: result.size, count: result.count,
        // The page's decoder for "euc-kr" is the CP949 superset: 0x81 0x41 is one of its extra syllables.
        cp949: GoImport.decode(Uint8Array.of(0x81, 0x41), "a.gib"),
        members: [Object.keys(GoImport), typeof GoExport.raster, typeof GoExport.rotated],
      };
    });
    assert.equal(imported.sgf, "(;GM[1]FF[4]CA[UTF-8]AP[VennorEditor:0.4.0]SZ[19]KM[6.5]GN[名人戦 第一局]PW[山田]WR[九段]" +
      "PB[鈴木一郎]BR[8d]DT[2024-03-15]RE[W+R];B[dd];W[pp];B[pd];W[];B[])\n");
    assert.deepEqual([imported.size, imported.count], [19, 6]);
    assert.equal(imported.cp949, "\uAC02");
    assert.deepEqual(imported.members, [["decode", "parse"], "function", "function"]);

    const images = await page.evaluate(async () => {
      // A board drawn at device pixel ratio 2 and shown 460 CSS pixels wide.
      const board = document.createElement("canvas");
      board.width = board.height = 920;
      const context = board.getContext("2d");
      context.fillStyle = "#dcb35c";
      context.fillRect(0, 0, 920, 920);
      const surface = GoExport.scaledSurface(board, 460, 1);
      const head = async (blob) => [...new Uint8Array(await blob.slice(0, 4).arrayBuffer())];
      const png = await GoExport.raster(surface);
      const jpg = await GoExport.raster(surface, "jpg");
      const bitmap = await createImageBitmap(png);
      let empty = null;
      try { await GoExport.raster(new OffscreenCanvas(0, 0)); } catch (e) { empty = e.message; }
      const offscreen = new OffscreenCanvas(3, 3);
      offscreen.getContext("2d").fillRect(0, 0, 3, 3);
      const fromOffscreen = (await GoExport.raster(offscreen, "jpg")).type;
      let zero = null;
      const none = document.createElement("canvas");
      none.width = 0;
      try { await GoExport.raster(none); } catch (e) { zero = e.message; }
      window.testSurface = surface;
      return {
        side: [surface.width, bitmap.width, bitmap.height], types: [png.type, jpg.type],
        heads: [await head(png), await head(jpg)], empty, zero, fromOffscreen,
        half: GoExport.scaledSurface(board, 461, 0.5).width,
      };
    });
    assert.deepEqual(images.side, [460, 460, 460]);
    assert.deepEqual(images.types, ["image/png", "image/jpeg"]);
    assert.deepEqual(images.heads, [[0x89, 0x50, 0x4e, 0x47], [0xff, 0xd8, 0xff, images.heads[1][3]]]);
    assert.equal(images.zero, "画像を生成できません。");
    assert.equal(images.empty, "画像を生成できません。");
    assert.equal(images.fromOffscreen, "image/jpeg");
    assert.equal(images.half, 231);

    // The preview shows the image, saves it in the chosen format and reports a failed print.
    await page.evaluate(async () => {
      window.savedFiles = [];
      window.showSaveFilePicker = async ({ suggestedName }) => ({
        createWritable: async () => ({ write: async (blob) => window.savedFiles.push([suggestedName, blob.type]), close: async () => {} }),
      });
      await GoExport.openPrintPreview(window.testSurface);
    });
    const preview = page.locator("#print-preview");
    assert.equal(await preview.evaluate((d) => d.open), true);
    assert.equal(await page.locator("#print-preview h2").textContent(), "盤面の印刷・画像保存");
    assert.equal(await page.locator("#print-status").textContent(), "表示中の盤面を印刷、または画像として保存します。");
    await page.waitForFunction(() => document.getElementById("print-preview-image").naturalWidth === 460);
    assert.equal(await page.locator("#print-preview-image").getAttribute("alt"), "印刷する盤面");

    await page.emulateMedia({ media: "print" });
    const printed = await page.evaluate(() => ({
      workspace: getComputedStyle(document.getElementById("workspace")).display,
      heading: getComputedStyle(document.querySelector("#print-preview h2")).display,
      image: getComputedStyle(document.getElementById("print-preview-image")).display,
    }));
    assert.deepEqual(printed, { workspace: "none", heading: "none", image: "block" });
    await page.emulateMedia({ media: "screen" });

    await page.selectOption("#print-format", "jpg");
    await page.click("#print-save");
    await page.waitForFunction(() => document.getElementById("print-status").textContent === "画像を保存しました：盤面.jpg");
    assert.deepEqual(await page.evaluate(() => window.savedFiles), [["盤面.jpg", "image/jpeg"]]);

    await page.evaluate(() => { window.zelvoHost = { invoke: async () => { throw new Error("プリンターがありません"); } }; });
    await page.click("#print-now");
    await page.waitForFunction(() => document.getElementById("print-status").textContent.startsWith("印刷を開始"));
    assert.equal(await page.locator("#print-status").textContent(),
      "印刷を開始できません：プリンターがありません。画像保存も利用できます。");
    await page.evaluate(() => { delete window.zelvoHost; });

    await page.click("#print-close");
    // The dialog's close handler clears the image and the page mark in a task of its own.
    await page.waitForFunction(() => !document.documentElement.classList.contains("print-preview-open"));
    const closed = await page.evaluate(() => ({
      open: document.getElementById("print-preview").open,
      src: document.getElementById("print-preview-image").hasAttribute("src"),
      marked: document.documentElement.classList.contains("print-preview-open"),
    }));
    assert.deepEqual(closed, { open: false, src: false, marked: false });
    assert.deepEqual(errors, []);
  } finally {
    await browser.close();
    await server.close();
  }
});
