// The phone-sharing panel belongs to the desktop window only: a plain browser and a page served to
// a phone (marked by the "rove-remote" meta element) get none, even where a host bridge exists.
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

test("only a desktop page with the host bridge gets the panel", async () => {
  const cases = [
    { name: "plain browser", page: "", bridge: false, panel: false },
    { name: "phone page", page: "remote.html", bridge: true, panel: false },
    { name: "desktop", page: "", bridge: true, panel: true },
  ];
  for (const c of cases) {
    const page = await suite.browser.context.newPage();
    try {
      const errors = [];
      page.on("pageerror", (e) => errors.push(String(e)));
      if (c.bridge) await page.addInitScript(fakeBridge);
      await page.goto(suite.server.url + c.page);
      await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
      assert.equal(await page.locator("#mobile-share").count(), c.panel ? 1 : 0, c.name);
      assert.deepEqual(errors, [], c.name);
    } finally {
      await page.close();
    }
  }
});
