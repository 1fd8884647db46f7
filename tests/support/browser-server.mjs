// One Chromium for a whole browser test run: launches Debian's Chromium as a Playwright browser
// server, prints its WebSocket endpoint as the first line of stdout, and closes the browser on
// SIGTERM, SIGINT or when the process that started it is gone. scripts/test passes the endpoint to the tests in
// $ZELVO_CHROMIUM_WS; tests/support/chromium.mjs connects to it.
import { chromium } from "playwright-core";
import { LAUNCH_OPTIONS } from "./chromium.mjs";

const server = await chromium.launchServer(LAUNCH_OPTIONS);
process.stdout.write(server.wsEndpoint() + "\n");
let stopping = false;
const stop = async () => {
  if (stopping) return;
  stopping = true;
  await server.close().catch(() => {});
  process.exit(0);
};
process.on("SIGTERM", stop);
process.on("SIGINT", stop);
// Orphaned (its starter killed without a chance to stop it): stop too.
const parent = process.ppid;
setInterval(() => { if (process.ppid !== parent) stop(); }, 1000);
