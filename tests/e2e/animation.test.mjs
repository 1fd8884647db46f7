// The move animation in Chromium: the save tab's controls, the build with progress and cancel, the
// busy state that refuses loading, and files that ImageMagick and omggif read frame by frame, pixel
// by pixel, as the board drew them.
import { test } from "node:test";
import assert from "node:assert/strict";
import path from "node:path";
import { browserSuite, downloadBytes } from "../support/chromium.mjs";
import { loadRecord } from "./editor-helpers.mjs";
import { assertDecodes, decodeWithImageMagick, decodeWithOmggif } from "../js/formats/gif-decoders.mjs";

const RANGE = "開始・終了を選択中の手順の範囲内で指定してください（最大500局面）。";
const ARTIFACTS = path.join(import.meta.dirname, "..", "artifacts");

const suite = browserSuite(undefined, { acceptDownloads: true });

async function open() {
  const page = await suite.browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  // Saving goes to a download; a drop never waits for the window's focus.
  await page.addInitScript(() => {
    window.showSaveFilePicker = undefined;
    document.hasFocus = () => true;
  });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  await page.click("#tab-save");
  return { page, errors };
}

/** A record of `count` moves on a board of `size` lines: stones along the rows, then passes. */
function game(size, count) {
  const letters = "abcdefghijklmnopqrs";
  let sgf = `(;GM[1]FF[4]SZ[${size}]`;
  for (let n = 0; n < count; n++) {
    const colour = n % 2 ? "W" : "B";
    const point = n < size * 2 ? letters[n % size] + letters[n < size ? 1 : size - 2] : "";
    sgf += `;${colour}[${point}]`;
  }
  return `${sgf})`;
}

/**
 * Unfolds the animation controls and waits for the toggle event that sets the fields (0 and the
 * line's end); the page's own listener runs before the one added here.
 */
async function openOptions(page) {
  await page.evaluate(async () => {
    const details = document.getElementById("gif-options");
    const toggled = (open) => new Promise((resolve) => {
      const listener = () => {
        if (details.open !== open) return;
        details.removeEventListener("toggle", listener);
        resolve();
      };
      details.addEventListener("toggle", listener);
    });
    if (details.open) {
      const closed = toggled(false);
      details.open = false;
      await closed;
    }
    window.gifOpened = toggled(true);
  });
  await page.click("#gif-options > summary");
  await page.evaluate(() => window.gifOpened);
}

async function setOptions(page, { start, end, seconds = "1", scale = "1", loop = true }) {
  await page.fill("#gif-start", String(start));
  await page.fill("#gif-end", String(end));
  await page.selectOption("#gif-seconds", seconds);
  await page.selectOption("#gif-scale", scale);
  await page.setChecked("#gif-loop", loop);
}

/** The start and end fields' values, and with `max` the end field's maximum. */
function fields(page, max = false) {
  return page.evaluate((max) => {
    const [start, end] = ["gif-start", "gif-end"].map((id) => document.getElementById(id));
    return max ? [start.value, end.value, end.max] : [start.value, end.value];
  }, max);
}

const status = (page) => page.locator("#gif-status").textContent();

async function editorState(page) {
  return page.evaluate(async () => {
    const { S } = await import("/editor/state.js");
    return {
      sgf: GoSgf.write(S.root), index: S.index, exporting: S.exporting,
      inert: document.getElementById("workspace").inert, progress: document.getElementById("gif-progress").open,
    };
  });
}

/** Builds with the chosen options and waits for the build to end; answers the status line. */
async function build(page) {
  await page.click("#gif-create");
  // The click opens the progress dialog at once (or refuses the range); it closes when the build ends.
  await page.waitForFunction(() => !document.getElementById("gif-progress").open
    && !document.getElementById("workspace").inert, null, { timeout: 300000 });
  return status(page);
}

async function download(page) {
  const [file] = await Promise.all([page.waitForEvent("download"), page.click("#gif-save")]);
  assert.equal(file.suggestedFilename(), "手順.gif");
  return new Uint8Array(await downloadBytes(file));
}

/** The RGBA pictures the board draws for the chosen range, at `side`, as the build drew them. */
async function pictures(page, start, end, side) {
  const encoded = await page.evaluate(async ([start, end, side]) => {
    const { framesFor, pictureAt } = await import("/editor/animation.js");
    const { draw } = await import("/editor/board.js");
    const out = framesFor(String(start), String(end)).map((step) => {
      const data = pictureAt(step, side);
      let text = "";
      for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
      return btoa(text);
    });
    draw();
    return out;
  }, [start, end, side]);
  return encoded.map((text) => new Uint8Array(Buffer.from(text, "base64")));
}

test("a range of a 19-line game: fields follow the line, progress, preview, and a file both decoders read as drawn", async () => {
  const { page, errors } = await open();
  await loadRecord(page, game(19, 12));
  await openOptions(page);
  assert.deepEqual(await fields(page, true), ["0", "12", "12"]);
  assert.equal(await page.locator("#gif-save").isHidden(), true);

  // The progress text advances frame by frame.
  await page.evaluate(() => {
    window.progressSeen = [];
    new MutationObserver(() => window.progressSeen.push(document.getElementById("gif-progress-text").textContent))
      .observe(document.getElementById("gif-progress-text"), { childList: true, characterData: true, subtree: true });
  });
  await setOptions(page, { start: 3, end: 8, seconds: "0.5" });
  const text = await build(page);
  const side = await page.evaluate(() => Math.round(document.getElementById("board").getBoundingClientRect().width));
  const bytes = await download(page);
  assert.equal(text, `6局面・${side}×${side}px・${Math.ceil(bytes.length / 1000)}KB。保存できます。`);
  assert.deepEqual(await page.evaluate(() => window.progressSeen.at(-1)), "GIFを作成しています：6／6局面");
  assert.equal(await page.locator("#gif-preview").isVisible(), true);
  assert.equal(await page.locator("#gif-toggle").textContent(), "プレビューを畳む");
  const drawn = await pictures(page, 3, 8, side);
  assertDecodes(assert, bytes, { width: side, height: side, pictures: drawn, delays: Array(6).fill(50), loop: true });
  await page.locator("#gif-options").screenshot({ path: path.join(ARTIFACTS, "animation-built.png") });

  // The preview folds and unfolds; saving does not discard the animation, a board change does.
  await page.click("#gif-toggle");
  assert.equal(await page.locator("#gif-preview").isHidden(), true);
  assert.equal(await page.locator("#gif-toggle").textContent(), "プレビューを表示");
  await page.click("#gif-toggle");
  assert.equal(await page.locator("#gif-preview").isVisible(), true);
  await page.evaluate(() => Vennor.rotateBoard(1));
  for (const id of ["#gif-save", "#gif-toggle", "#gif-preview"]) assert.equal(await page.locator(id).isHidden(), true, id);

  // The end field keeps a chosen value, follows the line while it shows the line's end, and never
  // stays beyond it; the start field falls back to 0 past the end.
  await loadRecord(page, game(19, 20));
  assert.deepEqual(await fields(page, true), ["3", "8", "20"]);
  await page.fill("#gif-end", "15");
  await loadRecord(page, game(19, 10));
  assert.deepEqual(await fields(page, true), ["3", "10", "10"]);
  await page.fill("#gif-start", "10");
  await loadRecord(page, game(19, 5));
  assert.deepEqual(await fields(page), ["0", "5"]);
  await loadRecord(page, game(19, 25));
  assert.deepEqual(await fields(page, true), ["0", "25", "25"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("9 and 13 lines, turned and mirrored, one frame, no loop, smaller sizes: decoded exactly as drawn", async () => {
  const { page, errors } = await open();
  const cases = [
    { size: 9, moves: 7, turns: 1, mirror: false, start: 4, end: 4, seconds: "2", scale: "0.5", loop: false },
    { size: 13, moves: 9, turns: 3, mirror: true, start: 0, end: 9, seconds: "5", scale: "0.75", loop: true },
    { size: 19, moves: 30, turns: 2, mirror: true, start: 25, end: 30, seconds: "1", scale: "0.5", loop: false },
  ];
  for (const c of cases) {
    await loadRecord(page, game(c.size, c.moves));
    await page.evaluate(([turns, mirror]) => {
      Vennor.resetOrientation();
      if (mirror) Vennor.mirrorBoard();
      Vennor.rotateBoard(turns);
    }, [c.turns, c.mirror]);
    await openOptions(page);
    await setOptions(page, c);
    const text = await build(page);
    const side = await page.evaluate((scale) =>
      Math.max(1, Math.round(document.getElementById("board").getBoundingClientRect().width * scale)), Number(c.scale));
    const frames = c.end - c.start + 1;
    assert.match(text, new RegExp(`^${frames}局面・${side}×${side}px・\\d+KB。保存できます。$`));
    const bytes = await download(page);
    const drawn = await pictures(page, c.start, c.end, side);
    assertDecodes(assert, bytes, {
      width: side, height: side, pictures: drawn, delays: Array(frames).fill(Number(c.seconds) * 100), loop: c.loop,
    });
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("ranges: 500 positions are accepted, more or malformed ones refused with the record untouched", async () => {
  const { page, errors } = await open();
  await loadRecord(page, game(9, 520));
  await openOptions(page);
  const before = await editorState(page);
  for (const [start, end] of [[0, 500], [5, 4], [0, 521], ["", 3], [1.5, 3], [2, "-"], [-1, 3]]) {
    await page.evaluate(() => { document.getElementById("gif-status").textContent = ""; });
    await page.evaluate(([start, end]) => {
      document.getElementById("gif-start").value = start;
      document.getElementById("gif-end").value = end;
    }, [String(start), String(end)]);
    await page.click("#gif-create");
    assert.equal(await status(page), RANGE, `${start}..${end}`);
    assert.deepEqual(await editorState(page), before);
  }
  await setOptions(page, { start: 20, end: 519, seconds: "0.5", scale: "0.5" });
  const text = await build(page);
  assert.match(text, /^500局面・\d+×\d+px・\d+KB。保存できます。$/);
  const bytes = await download(page);
  // Pixels are compared on the shorter files above; here the structure of the longest file.
  for (const decode of [decodeWithOmggif, decodeWithImageMagick]) {
    const file = decode(bytes, { pixels: false });
    assert.equal(file.frames.length, 500);
    assert.ok(file.frames.every((frame) => frame.delay === 50));
  }
  assert.deepEqual(await editorState(page), before);

  // A move that breaks the rules and still awaits the user's decision stops a range that reaches it.
  await loadRecord(page, "(;GM[1]FF[4]SZ[9];B[aa];W[bb];B[bb]XVNPENDING[1];W[cc])");
  const pending = await editorState(page);
  for (const [end, expected] of [[3, "先に盤面を進めて、挿入後の確認が必要な着手を処理してください。"], [2, /^3局面・/]]) {
    await setOptions(page, { start: 0, end, scale: "0.5" });
    if (typeof expected === "string") {
      await page.click("#gif-create");
      assert.equal(await status(page), expected);
    } else assert.match(await build(page), expected);
    assert.deepEqual(await editorState(page), pending);
  }
  assert.deepEqual(errors, []);
  await page.close();
});

test("while frames are drawn: loading is refused, cancel stops the build, and everything is as before", async () => {
  const { page, errors } = await open();
  await loadRecord(page, game(19, 300));
  await openOptions(page);
  await setOptions(page, { start: 0, end: 299, scale: "0.5" });
  const before = await editorState(page);
  const during = await page.evaluate(async () => {
    const { createGif } = await import("/editor/animation.js");
    const { S } = await import("/editor/state.js");
    const other = "(;GM[1]FF[4]SZ[9];B[ee])";
    const building = createGif();
    // Every loading path answers before the build draws its next frame.
    const answers = await Promise.all([
      Vennor.nativeDrop({ name: "other.sgf", bytes: Array.from(new TextEncoder().encode(other)) }),
      Vennor.pasteRecord(other),
      Vennor.importFile({ name: "other.sgf", bytes: Array.from(new TextEncoder().encode(other)) }),
    ]);
    const state = {
      answers, exporting: S.exporting, inert: document.getElementById("workspace").inert,
      progress: document.getElementById("gif-progress").open, drop: document.getElementById("drop-status").textContent,
    };
    document.getElementById("gif-cancel").click();
    state.built = await building;
    return state;
  });
  assert.deepEqual(during, {
    answers: [false, false, false], exporting: true, inert: true, progress: true,
    drop: "読み込めませんでした、または置き換えを中止しました。", built: false,
  });
  assert.equal(await status(page), "GIF作成を中止しました。");
  assert.deepEqual(await editorState(page), before);
  assert.equal(await page.locator("#gif-save").isHidden(), true);

  // The Escape gesture only asks to stop as well.
  const escaped = await page.evaluate(async () => {
    const { createGif } = await import("/editor/animation.js");
    const building = createGif();
    const dialog = document.getElementById("gif-progress");
    const event = new Event("cancel", { cancelable: true });
    dialog.dispatchEvent(event);
    return [event.defaultPrevented, dialog.open, await building];
  });
  assert.deepEqual(escaped, [true, true, false]);
  assert.equal(await status(page), "GIF作成を中止しました。");
  assert.deepEqual(await editorState(page), before);
  assert.deepEqual(errors, []);
  await page.close();
});

test("the board resized during a build: every frame keeps the file's side", async () => {
  const { page, errors } = await open();
  await loadRecord(page, game(13, 40));
  await openOptions(page);
  await setOptions(page, { start: 0, end: 40, scale: "1" });
  const side = await page.evaluate(() => Math.round(document.getElementById("board").getBoundingClientRect().width));
  // After the first frame the window narrows, so the board is drawn smaller from then on.
  await page.evaluate(() => {
    const text = document.getElementById("gif-progress-text");
    new MutationObserver((_, observer) => {
      observer.disconnect();
      window.boardBefore = document.getElementById("board").width;
      document.querySelector(".canvas-wrap").style.maxWidth = "300px";
    }).observe(text, { childList: true, characterData: true, subtree: true });
  });
  const text = await build(page);
  assert.match(text, new RegExp(`^41局面・${side}×${side}px・`));
  const widths = await page.evaluate(() => [window.boardBefore, document.getElementById("board").width]);
  assert.ok(widths[1] < widths[0], `the board was drawn smaller meanwhile: ${widths}`);
  const bytes = await download(page);
  for (const decode of [decodeWithOmggif, decodeWithImageMagick]) {
    const file = decode(bytes);
    assert.equal(file.frames.length, 41);
    assert.ok(file.frames.every(({ width, height, rect }) => width === side && height === side
      && rect.x + rect.width <= side && rect.y + rect.height <= side));
  }
  assert.deepEqual(errors, []);
  await page.close();
});
