// The native dialogs speak the page's language whatever the system's: under LANG=C and under an
// English locale, the save, overwrite, print and open dialogs have Japanese titles and buttons; and
// the overwrite question, which runs a loop of its own, does not keep the application from ending.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDesktop } from "../support/desktop.mjs";
import { dialog, sleep, waitForDialog } from "./host-tools.mjs";

const CANCEL = "キャンセル(_C)";

/** An English UTF-8 locale compiled into `dir` (glibc reads it through LOCPATH), or why not. */
function englishLocale(dir) {
  try {
    execFileSync("localedef", ["-i", "en_US", "-f", "UTF-8", path.join(dir, "en_US.UTF-8")], { stdio: "pipe" });
    return { LANG: "en_US.UTF-8", LANGUAGE: "en_US:en", LOCPATH: dir };
  } catch (error) {
    return `localedef could not build en_US.UTF-8 (Debian package locales): ${error.message}`;
  }
}

/** The dialog now open, once the screen shows it, with a screenshot to look at. */
async function shown(d, kind, picture) {
  const found = await waitForDialog(d, kind);
  await sleep(500);
  await d.screenshot(picture);
  return found;
}

async function checkDialogs(env, name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-dialogs-"));
  const target = path.join(dir, "exists.sgf");
  fs.writeFileSync(target, "old");
  const d = await startDesktop({ env });
  try {
    await d.eval(`window.__save = window.zelvoHost.invoke("desktop_save",
      { name: "exists.sgf", bytes: [40, 59, 41] }); return true`);
    const save = await shown(d, "save", `dialogs-${name}-save`);
    assert.deepEqual([save.title, save.buttons], ["名前を付けて保存", [CANCEL, "保存(_S)"]]);
    // Choosing an existing file asks first; the chooser's answer waits for that question.
    const chosen = dialog(d, { action: "accept", path: target });
    const question = await shown(d, "message", `dialogs-${name}-overwrite`);
    assert.deepEqual(question.buttons, [CANCEL, "置き換える(_R)"]);
    assert.equal(question.text, "“exists.sgf”はすでに存在します。上書きしますか?");
    await dialog(d, { action: "accept" });
    await chosen;
    assert.deepEqual(await d.eval("return await window.__save"), { name: "exists.sgf", saved: true });
    assert.equal(fs.readFileSync(target, "utf8"), "(;)");

    await d.eval(`window.zelvoHost.invoke("desktop_print", {}); return true`);
    const print = await shown(d, "print", `dialogs-${name}-print`);
    assert.deepEqual([print.title, print.buttons], ["印刷", [CANCEL, "印刷(_P)"]]);
    await dialog(d, { action: "cancel" });

    // The page's own file input ("棋譜を開く") opens WebKit's chooser.
    await d.eval(`document.getElementById("file-input").click(); return true`);
    const open = await shown(d, "open", `dialogs-${name}-open`);
    assert.deepEqual([open.title, open.buttons], ["ファイルの選択", [CANCEL, "開く(_O)"]]);
    await dialog(d, { action: "cancel" });

    await d.eval(`window.zelvoHost.invoke("engine_call", { action: "pick", payload: { kind: "model" } })
      .catch(() => {}); return true`);
    const pick = await waitForDialog(d, "open");
    assert.deepEqual([pick.title, pick.buttons], ["KataGoのモデルを選択", [CANCEL, "開く(_O)"]]);
    await dialog(d, { action: "cancel" });
  } finally {
    await d.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test("dialogs in Japanese under LANG=C", async () => {
  await checkDialogs({ LANG: "C", LC_ALL: "", LC_MESSAGES: "", LANGUAGE: "" }, "c");
});

test("dialogs in Japanese under an English locale", async (t) => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-locale-"));
  try {
    const locale = englishLocale(dir);
    if (typeof locale === "string") {
      t.skip(locale);
      return;
    }
    await checkDialogs({ ...locale, LC_ALL: "", LC_MESSAGES: "" }, "en");
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test("the question before replacing a file does not hold up the end of the application", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-dialogs-"));
  const target = path.join(dir, "exists.sgf");
  fs.writeFileSync(target, "old");
  const d = await startDesktop();
  try {
    await d.eval(`window.zelvoHost.invoke("desktop_save", { name: "exists.sgf", bytes: [40, 59, 41] })
      .catch(() => {}); return true`);
    await waitForDialog(d, "save");
    dialog(d, { action: "accept", path: target }).catch(() => {});
    await waitForDialog(d, "message");
    d.proc.kill("SIGTERM");
    assert.deepEqual(await Promise.race([d.exited, sleep(10000).then(() => "hung")]), { code: 0, signal: null });
    assert.equal(fs.readFileSync(target, "utf8"), "old");
  } finally {
    await d.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
