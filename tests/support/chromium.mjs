// Starts Debian's Chromium through playwright-core (never a downloaded browser).
import { before, after } from "node:test";
import { chromium } from "playwright-core";
import { serveWeb } from "./serve-web.mjs";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

export const CHROMIUM = process.env.ZELVO_CHROMIUM || "/usr/bin/chromium";

export async function launchChromium(options = {}) {
  const userDir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-chromium-"));
  const context = await chromium.launchPersistentContext(userDir, {
    executablePath: CHROMIUM,
    headless: true,
    viewport: { width: 1280, height: 900 },
    args: [
      "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
    ],
    ...options,
  });
  const close = async () => {
    await context.close();
    fs.rmSync(userDir, { recursive: true, force: true });
  };
  return { context, close };
}

/** Opens `url` in a new page and collects console errors and page errors in `errors`. */
export async function openPage(context, url) {
  const page = await context.newPage();
  const errors = [];
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  return { page, errors };
}

/**
 * One server for web/ and one Chromium shared by the tests of a file: registers before/after hooks
 * and returns an object whose `server` and `browser` are set once the suite has started.
 */
export function browserSuite(serveOptions, launchOptions) {
  const suite = { server: null, browser: null };
  before(async () => {
    suite.server = await serveWeb(serveOptions);
    suite.browser = await launchChromium(launchOptions);
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
  });
  return suite;
}
