// `zelvo FILE` in the real window: the file opens once the page is ready, whatever its path looks
// like, and a file that cannot be opened still opens the window, which says why.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDesktop } from "../support/desktop.mjs";
import { sleep, waitFor } from "./host-tools.mjs";

const SHOWN = `const { S } = await import("/editor/state.js");
  const message = document.getElementById("message");
  return { title: document.getElementById("record-title").textContent, sgf: GoSgf.write(S.root),
    empty: S.root.children.length === 0 && S.size === 19,
    message: message.hidden ? "" : message.textContent,
    notice: !document.getElementById("drop-notice").hidden,
    picture: window.RoveImageImport?.isOpen() ? document.getElementById("image-status").textContent : null };`;

// The picture holds no board: once the corner search has looked, the dialog asks for the four clicks.
const LOADED = "盤の四隅を見つけられませんでした。左上の交点から順に四隅をクリックしてください。部分画像は先に範囲を指定してください。";

/** Starts the window with `args` in `cwd` and waits until `done(shown)` holds for what it shows. */
async function shownAfterStart(args, cwd, done) {
  const d = await startDesktop({ args, cwd });
  try {
    const end = Date.now() + 15000;
    let shown;
    do {
      shown = await d.eval(SHOWN);
      if (done(shown)) break;
      await sleep(100);
    } while (Date.now() < end);
    return { shown, stderr: d.stderr };
  } finally {
    await d.stop();
  }
}

test("a record named by a relative path with spaces and Japanese opens in the editor", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-cli-"));
  try {
    fs.mkdirSync(path.join(dir, "棋譜 集"));
    // Shift_JIS text: the editor's own reading (character set detection included) is used.
    fs.writeFileSync(path.join(dir, "棋譜 集", "対局 1.SGF"),
      Buffer.concat([Buffer.from("(;GM[1]FF[4]SZ[9]PB["), Buffer.from([0x8d, 0x62]), Buffer.from("];B[ee];W[cc])")]));
    const d = await startDesktop({ args: ["棋譜 集/対局 1.SGF"], cwd: dir });
    try {
      await waitFor(d, `return document.getElementById("record-title").textContent === "対局 1"`, 15000);
      const shown = await d.eval(SHOWN);
      assert.equal(shown.sgf, "(;GM[1]FF[4]SZ[9]PB[甲];B[ee];W[cc])\n");
      assert.equal(shown.notice, false, "opened at once, not kept for the user's button");
      assert.equal(shown.message, "");
      // The screen catches up with the page a moment later (the picture is for looking at only).
      await sleep(3000);
      await d.screenshot("command-line-record");
    } finally {
      await d.stop();
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("a missing, unreadable or foreign file opens the window with the reason; a picture opens the picture import", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-cli-"));
  const png = path.join(dir, "board.png");
  const { execFileSync } = await import("node:child_process");
  execFileSync("convert", ["-size", "40x40", "xc:#dcb35c", png]);
  fs.writeFileSync(path.join(dir, "broken.sgf"), "(;GM[1]SZ[25])");
  fs.writeFileSync(path.join(dir, "notes.txt"), "(;GM[1])");
  const cases = [
    { args: ["missing.sgf"], message: `読込みできません：ファイルが見つかりません（${path.join(dir, "missing.sgf")}）`,
      stderr: true },
    { args: ["broken.sgf"], message: /^読込みできませんでした：/ },
    { args: ["notes.txt"], message: "読込みできません：対応形式はSGF・NGF・UGF・UGI・GIB・MGTです" },
    { args: ["--", png], picture: true },
  ];
  try {
    for (const c of cases) {
      const { shown, stderr } = await shownAfterStart(c.args, dir, (s) => s.message !== "" || s.picture === LOADED);
      if (c.picture) {
        assert.equal(shown.picture, LOADED, "the picture import shows the picture");
        assert.equal(shown.empty, true);
        continue;
      }
      if (typeof c.message === "string") assert.equal(shown.message, c.message);
      else assert.match(shown.message, c.message);
      // The empty record stays as it was.
      assert.equal(shown.empty, true, c.args.join(" "));
      if (c.stderr) assert.match(stderr, new RegExp(`zelvo: .*missing\\.sgf: ファイルが見つかりません`));
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
