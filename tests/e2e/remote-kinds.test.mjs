// The three page kinds in Chromium, without a server behind them: only the page marked by the LAN
// server gets `RoveRemote` and the trimmed engine controls; the desktop window and a plain browser
// keep the analysis pane and the engine settings as they are.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { browserSuite } from "../support/chromium.mjs";
import { WEB } from "../support/serve-web.mjs";

const remoteIndex = fs.readFileSync(path.join(WEB, "index.html"), "utf8")
  .replace("</head>", '<meta name="rove-remote" content="1"></head>');
const suite = browserSuite({ extra: { "/remote.html": ["text/html; charset=utf-8", remoteIndex] } });
const fakeBridge = () => { window.zelvoHost = { invoke: async () => ({}) }; };

test("only the phone page has RoveRemote and trims the engine controls", async () => {
  const cases = [
    { name: "plain browser", page: "", bridge: false, remote: false },
    { name: "desktop", page: "", bridge: true, remote: false },
    { name: "phone page", page: "remote.html", bridge: false, remote: true },
  ];
  for (const c of cases) {
    const page = await suite.browser.context.newPage();
    try {
      const errors = [];
      page.on("pageerror", (e) => errors.push(String(e)));
      if (c.bridge) await page.addInitScript(fakeBridge);
      await page.goto(suite.server.url + c.page);
      await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
      const seen = await page.evaluate(() => ({
        remote: "RoveRemote" in globalThis,
        warning: document.querySelectorAll("#pane-analysis .analysis-warning").length,
        settings: !document.getElementById("engine-settings").hidden,
        tab: !document.getElementById("tab-engine").hidden,
      }));
      const kept = !c.remote;
      assert.deepEqual(seen, { remote: c.remote, warning: c.remote ? 1 : 0, settings: kept, tab: kept }, c.name);
      if (c.remote) {
        // Opened by typing the address: no token in the fragment, none stored for the tab.
        const message = await page.evaluate(() => globalThis.RoveRemote.call("poll").then(() => "", (e) => e.message));
        assert.equal(message, "PCに表示した専用URLから開いてください。");
      }
      assert.deepEqual(errors, [], c.name);
    } finally {
      await page.close();
    }
  }
});
