// The analysis road for integration tests: a GTP bridge whose Engine requests go as HTTP POSTs to
// `zelvo serve` (the phone's route), and a poller that collects the bridge's events every 50 ms.
import { RoveGTP } from "../../web/analysis/gtp.js";

/** Engine requests to the LAN server of `shareUrl`; a failure becomes an Error with its message. */
export function httpRaw(shareUrl, client = "analysis-test-" + process.pid + "-" + Date.now()) {
  const url = new URL(shareUrl);
  const token = new URLSearchParams(url.hash.slice(1)).get("token");
  const endpoint = url.origin + "/api/engine";
  return async (action, payload) => {
    const response = await fetch(endpoint, {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Rove-Token": token, "X-Rove-Client": client },
      body: JSON.stringify({ action, payload: payload ?? {} }),
    });
    const text = await response.text();
    let reply;
    try {
      reply = JSON.parse(text);
    } catch {
      throw new Error(`HTTP ${response.status}: ${text}`);
    }
    if (!reply.ok) throw new Error(reply.error);
    return reply.result;
  };
}

/** A bridge over `raw`, polled every 50 ms while it runs; every event it hands out is kept. */
export function polledBridge(raw) {
  const bridge = RoveGTP.Bridge(raw);
  const events = [];
  const pollErrors = [];
  let running = true;
  const loop = (async () => {
    while (running) {
      try {
        const reply = await bridge.call("poll", {});
        events.push(...reply.events);
      } catch (e) {
        pollErrors.push(e.message);
      }
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  })();
  const results = (id) => events.filter((e) => e.type === "result" && (id === undefined || e.data.id === id)).map((e) => e.data);
  /** Waits until `check()` gives a truthy value (checked after every poll), at most `ms`. */
  const waitFor = async (check, what, ms = 60000) => {
    const end = Date.now() + ms;
    for (;;) {
      const value = check();
      if (value) return value;
      if (Date.now() > end) throw new Error("timed out waiting for " + what + "; events: " + JSON.stringify(events.slice(-5)));
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  };
  /** The final answer to query `id`: the last result, a failure or a version record. */
  const final = (id, ms) => waitFor(() => results(id).find((r) => r.isDuringSearch !== true), "final result of " + id, ms);
  const stop = async () => {
    running = false;
    await loop;
  };
  return { bridge, events, results, pollErrors, waitFor, final, stop };
}
