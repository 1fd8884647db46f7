// Debian's Chromium through playwright-core (never a downloaded browser). One browser serves a
// whole test process: the one scripts/test starts (tests/support/browser-server.mjs, reached
// through $ZELVO_CHROMIUM_WS), or, without it, one this process launches and closes again when its
// last user is done. Each caller gets a browser context of its own (a fresh profile).
import { before, after } from "node:test";
import { chromium } from "playwright-core";
import { serveWeb } from "./serve-web.mjs";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

export const CHROMIUM = process.env.ZELVO_CHROMIUM || "/usr/bin/chromium";

export const LAUNCH_OPTIONS = Object.freeze({
  executablePath: CHROMIUM,
  headless: true,
  args: [
    "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
  ],
});

// Options that only a browser launch takes; a caller giving one gets a browser of its own.
const LAUNCH_ONLY = ["executablePath", "headless", "args", "ignoreDefaultArgs", "env", "chromiumSandbox", "slowMo"];

let shared = null; // { browser: Promise<Browser>, users }

function acquire() {
  if (shared === null) {
    const ws = process.env.ZELVO_CHROMIUM_WS;
    const browser = ws ? chromium.connect(ws) : chromium.launch(LAUNCH_OPTIONS);
    shared = { browser, users: 0 };
    browser.catch(() => {});
  }
  shared.users++;
  return shared;
}

async function release(entry) {
  if (--entry.users > 0) return;
  if (shared === entry) shared = null;
  // For a connected browser this only disconnects; the server's browser stays for the next file.
  await (await entry.browser).close().catch(() => {});
}

/**
 * A fresh browser context (1280 × 900 unless `options` say otherwise): `{ context, close }`.
 * `options` are Playwright's context options (viewport, isMobile, acceptDownloads, ...).
 */
export async function launchChromium(options = {}) {
  const own = LAUNCH_ONLY.some((key) => key in options);
  const launchOptions = Object.fromEntries(LAUNCH_ONLY.filter((k) => k in options).map((k) => [k, options[k]]));
  const contextOptions = Object.fromEntries(Object.entries(options).filter(([k]) => !LAUNCH_ONLY.includes(k)));
  const entry = own ? { browser: chromium.launch({ ...LAUNCH_OPTIONS, ...launchOptions }), users: 1 } : acquire();
  let context;
  try {
    context = await (await entry.browser).newContext({ viewport: { width: 1280, height: 900 }, ...contextOptions });
  } catch (e) {
    await release(entry);
    throw e;
  }
  let closing = null;
  const close = () => {
    closing ??= context.close().catch(() => {}).then(() => release(entry));
    return closing;
  };
  return { context, close };
}

/** The bytes of a finished download (a browser reached over its server keeps the file at its end). */
export async function downloadBytes(download) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-download-"));
  try {
    const file = path.join(dir, "file");
    await download.saveAs(file);
    return fs.readFileSync(file);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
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
 * One server for web/ and one browser context shared by the tests of a file: registers before/after
 * hooks and returns an object whose `server` and `browser` are set once the suite has started.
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
