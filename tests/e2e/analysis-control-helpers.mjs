// The analysis controller's pages for browser tests: a scripted KataGo behind a stand-in host route
// (the desktop's host command, or the phone's remote adapter).
import { browserSuite } from "../support/chromium.mjs";

export const suite = browserSuite({ extra: { "/favicon.ico": ["image/x-icon", ""] } });

// A host whose engine slot runs a tiny GTP engine: it answers the handshake, and every poll while
// `kata-analyze` runs adds one report whose visits count the reports of that query so far. With
// `batch`, its "batch" slot runs a stand-in analysis engine (see batchSlot).
function fakeHost({ phone = false, batch = false } = {}) {
  const engine = { running: false, out: [], analysis: null, sent: [], starts: 0 };
  const answer = (id, text = "") => engine.out.push(`=${id}${text === "" ? " " : " " + text}`, "");
  const handle = (line) => {
    const [id, name] = line.split(" ");
    engine.sent.push(line.slice(id.length + 1));
    if (engine.analysis) {
      engine.out.push("");
      engine.analysis = null;
    }
    if (name === "protocol_version") answer(id, "2");
    else if (name === "name") answer(id, "KataGo");
    else if (name === "version") answer(id, "1.0-fake");
    else if (name === "list_commands") {
      engine.out.push(`=${id} kata-analyze`, "kata-set-rules", "set_position", "clear_cache", "stop", "");
    } else if (name === "kata-analyze") {
      engine.out.push(`=${id}`);
      const moves = engine.sent.slice(engine.sent.lastIndexOf("clear_board")).filter((c) => c.startsWith("play ")).length;
      engine.analysis = { line: line.slice(id.length + 1), reports: 0, moves };
    } else answer(id);
  };
  window.__engine = engine;
  // A stand-in analysis engine: it keeps the queries sent and answers `query_version` and
  // `terminate` (every open turn "noResults", then the acknowledgement) at once; the test decides
  // which turns of the whole-line query finish, in any order, with `finish(turns)`, and queues other
  // lines (refusals, answers to other queries) or the engine's exit with `push(event)`.
  function batchSlot() {
    const slot = { running: false, out: [], sent: [], query: null, open: [] };
    const json = (line) => slot.out.push({ type: "json", line: JSON.stringify(line) });
    slot.push = (event) => slot.out.push(event.type ? event : { type: "json", line: JSON.stringify(event) });
    slot.finish = (turns) => {
      for (const turnNumber of turns) {
        slot.open = slot.open.filter((t) => t !== turnNumber);
        json({ id: slot.query.id, isDuringSearch: false, turnNumber,
          moveInfos: [{ move: "D4", visits: 90, winrate: 0.6, scoreLead: 2, order: 0, pv: ["D4", "E5"] }],
          rootInfo: { currentPlayer: turnNumber % 2 ? "W" : "B", visits: 100, winrate: 0.58, scoreLead: 1.8 } });
      }
    };
    slot.call = async (action, payload) => {
      if (action === "start") {
        slot.running = true;
        return { running: true, meta: { kind: "katago", protocol: "analysis" } };
      }
      if (action === "stop") {
        slot.running = false;
        return { running: false };
      }
      if (action === "send") {
        for (const q of payload.queries) {
          slot.sent.push(q);
          if (q.action === "query_version") json({ action: "query_version", id: q.id, version: "1.17.2" });
          else if (q.action === "terminate") {
            if (q.terminateId === slot.query?.id) {
              for (const turnNumber of slot.open) json({ id: q.terminateId, isDuringSearch: false, noResults: true, turnNumber });
              slot.open = [];
            }
            json({ action: "terminate", id: q.id, terminateId: q.terminateId });
          } else {
            slot.query = q;
            slot.open = q.analyzeTurns.slice();
          }
        }
        return { accepted: true };
      }
      if (action === "poll") {
        const events = slot.out.splice(0);
        // The exit event is the last a dead engine gives.
        if (events.some((e) => e.type === "exit")) slot.running = false;
        return { running: slot.running, events };
      }
      throw new Error("unknown action " + action);
    };
    return slot;
  }
  if (batch) window.__batch = batchSlot();
  const host = {
    async invoke(command, { action, payload }) {
      if (command !== "engine_call") throw new Error("unknown command");
      if (action === "defaults") throw new Error("同梱なし");
      if (payload?.session === "batch") {
        // Without the stand-in there is no analysis engine: whole-game runs take the GTP road.
        if (!window.__batch) throw new Error("エンジンの種類が不正です");
        return window.__batch.call(action, payload);
      }
      if (action === "start") {
        engine.running = true;
        engine.starts += 1;
        return { running: true, meta: { kind: "katago", engine: "fake" } };
      }
      if (action === "stop") {
        engine.running = false;
        engine.analysis = null;
        return { running: false };
      }
      if (action === "send") {
        for (const line of payload.commands) handle(line);
        return { accepted: true };
      }
      if (action === "poll") {
        if (engine.analysis) {
          const n = ++engine.analysis.reports;
          // The position after `badAt` moves gets only reports with a win rate out of range.
          const root = engine.analysis.moves === engine.badAt ? "winrate 2" : "winrate 0.58";
          engine.out.push(`info move D4 visits ${n} winrate 0.6 scoreLead 2 order 0 pv D4 E5 ` +
            `info move E5 visits 1 winrate 0.55 scoreLead 1.5 order 1 pv E5 rootInfo visits ${n} ${root} scoreLead 1.8`);
        }
        const events = engine.out.splice(0).map((line) => ({ type: "gtp", line }));
        return { running: engine.running, events };
      }
      throw new Error("unknown action " + action);
    },
  };
  if (!phone) {
    window.zelvoHost = host;
    return;
  }
  // The phone page reaches the PC's engine through its remote adapter: its requests to the LAN
  // server's engine route are answered by the same engine.
  const fetch = window.fetch.bind(window);
  window.fetch = async (url, init) => {
    if (!String(url).endsWith("/api/engine")) return fetch(url, init);
    const { action, payload } = JSON.parse(init.body);
    try {
      const result = await host.invoke("engine_call", { action, payload });
      return new Response(JSON.stringify({ ok: true, result }), { headers: { "Content-Type": "application/json" } });
    } catch (e) {
      return new Response(JSON.stringify({ ok: false, error: String(e?.message ?? e) }));
    }
  };
}

export async function open(phone = false, { batch = false } = {}) {
  const page = await suite.browser.context.newPage();
  await page.addInitScript(fakeHost, { phone, batch });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  if (phone) {
    // The LAN server marks the page it serves to a phone; the share URL carries the token after "#".
    await page.route(suite.server.url, async (route) => {
      const response = await route.fetch();
      const body = (await response.text()).replace("<head>", '<head><meta name="rove-remote" content="1">');
      await route.fulfill({ response, body });
    });
  }
  await page.goto(suite.server.url + (phone ? "#token=" + "ab".repeat(32) : ""));
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  // A phone page has no engine settings: it starts the PC's registration.
  if (!phone) {
    await page.evaluate(() => {
      document.getElementById("engine-exe").value = "/opt/katago/katago";
      document.getElementById("engine-model").value = "/opt/katago/model.bin.gz";
    });
  }
  return { page, errors };
}
