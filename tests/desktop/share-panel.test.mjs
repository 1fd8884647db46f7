// The phone-sharing panel in the real window: refusals, starting the LAN access server through
// mobile_share, its URL as a QR code that a reader decodes from a screenshot, and stopping it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDesktop } from "../support/desktop.mjs";
import { TEST_ENGINE, sleep, waitFor } from "./host-tools.mjs";

// Fills the engine settings fields the panel reads, making them when the form is not on the page.
const fillEngine = (values) => `
  for (const [id, value] of Object.entries(${JSON.stringify(values)})) {
    let field = document.getElementById(id);
    if (!field) {
      field = document.createElement("input");
      field.id = id;
      field.hidden = true;
      document.body.append(field);
    }
    field.value = value;
  }
  return true`;

const panelState = `
  const $ = (id) => document.getElementById(id);
  return { status: $("share-status").textContent, start: !$("share-start").disabled,
    stop: !$("share-stop").disabled, url: $("share-url").hidden ? null : $("share-url").value,
    qr: !$("share-qr").hidden && $("share-qr").complete && $("share-qr").naturalWidth > 0 };`;

/** Clicks `button` and waits until the status line shows something other than before. */
async function press(d, button) {
  await d.eval(`document.getElementById("share-status").textContent = "";
    document.getElementById(${JSON.stringify(button)}).click(); return true`);
  await waitFor(d, `return document.getElementById("share-status").textContent`, 20000);
  return d.eval(panelState);
}

function decodeQr(file) {
  try {
    return execFileSync("zbarimg", ["--raw", "-q", file]).toString().trim();
  } catch {
    return null;  // zbarimg exits non-zero when it finds no code
  }
}

test("the sharing panel starts sharing, shows the URL as a readable QR code, and stops", async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-share-"));
  const model = path.join(dir, "model.bin.gz");
  const config = path.join(dir, "engine.cfg");
  fs.writeFileSync(model, "model");
  fs.writeFileSync(config, "maxVisits = 10\n");
  // A loopback address of this test's own, so parallel runs do not meet on the fixed port.
  const ip = `127.${20 + Math.floor(Math.random() * 200)}.${Math.floor(Math.random() * 250)}.${2 + Math.floor(Math.random() * 250)}`;
  const d = await startDesktop();
  try {
    assert.deepEqual(await d.eval(`const p = document.getElementById("mobile-share");
      return [p.parentElement.id, p.querySelector("summary").textContent]`), ["pane-engine", "スマホから接続する"]);
    assert.deepEqual(await d.eval(panelState), { status: "", start: true, stop: false, url: null, qr: false });

    // Without an executable and model nothing is asked of the host (the engine form may have been
    // filled from the shipped engine's registration at start-up).
    await d.eval(fillEngine({ "engine-exe": "", "engine-model": "" }));
    assert.deepEqual(await press(d, "share-start"),
      { status: "先にエンジン設定で実行ファイルとモデルを指定してください。", start: true, stop: false, url: null, qr: false });

    // Quoted paths as pasted from a file manager are taken without their quotes.
    await d.eval(fillEngine({ "engine-exe": ` "${TEST_ENGINE}" `, "engine-model": `"${model}"`,
      "engine-config": config, "engine-extraArgs": "", "engine-workdir": "" }));
    // A public address is refused by the server; its message is shown unchanged.
    await d.eval(`document.getElementById("share-ip").value = " 8.8.8.8 "; return true`);
    const expected = await d.eval(`try {
        await window.zelvoHost.invoke("mobile_share", { action: "start", payload: { ip: "8.8.8.8",
          config: ${JSON.stringify({ exe: TEST_ENGINE, model, config, kind: "", extraArgs: [], workdir: "" })} } });
        return "resolved";
      } catch (e) { return e.message; }`);
    assert.notEqual(expected, "resolved");
    assert.deepEqual(await press(d, "share-start"), { status: expected, start: true, stop: false, url: null, qr: false });

    await d.eval(`document.getElementById("tab-engine").click();
      document.getElementById("mobile-share").open = true;
      document.getElementById("share-ip").value = ${JSON.stringify(ip)}; return true`);
    const shared = await press(d, "share-start");
    assert.equal(shared.status, "接続待ちです。専用URLをスマホで開いてください。");
    assert.match(shared.url, new RegExp(`^http://${ip.replaceAll(".", "\\.")}:47832/#token=[0-9a-f]{64}$`));
    assert.equal(shared.start, false);
    assert.equal(shared.stop, true);
    assert.equal(await waitFor(d, `const qr = document.getElementById("share-qr");
      return !qr.hidden && qr.complete && qr.naturalWidth > 0`), true);
    // The server really runs: it serves the page on the shared address.
    assert.equal((await fetch(`http://${ip}:47832/`)).status, 200);

    await d.eval(`document.getElementById("share-qr").scrollIntoView({ block: "center" }); return true`);
    let decoded = null;
    for (let i = 0; i < 20 && decoded !== shared.url; i++) {
      await sleep(250);
      decoded = decodeQr(d.screenshot("share-panel"));
    }
    assert.equal(decoded, shared.url);

    assert.deepEqual(await press(d, "share-stop"),
      { status: "スマホ接続を終了しました。", start: true, stop: false, url: null, qr: false });
    assert.equal(await d.eval(`return document.getElementById("share-url").value`), "");
    await assert.rejects(fetch(`http://${ip}:47832/`));
  } finally {
    await d.eval(`await window.zelvoHost.invoke("mobile_share", { action: "stop", payload: {} }); return true`)
      .catch(() => {});
    await d.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
