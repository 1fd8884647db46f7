// The phone adapter without a browser: where the token and client id come from, what a request
// looks like, and which text each kind of failure rejects with.
import { test } from "node:test";
import assert from "node:assert/strict";
import { webcrypto } from "node:crypto";
import { KEY_CLIENT, KEY_TOKEN, MESSAGES, createRemote, readCredentials } from "../../../web/remote/adapter.js";
import { pageKind } from "../../../web/remote/page-kind.js";

const TOKEN = "ab".repeat(32);

function fakeStorage(initial = {}) {
  const map = new Map(Object.entries(initial));
  return { map, getItem: (k) => (map.has(k) ? map.get(k) : null), setItem: (k, v) => map.set(k, String(v)) };
}

function fakePage(href, storage = fakeStorage()) {
  const url = new URL(href);
  const replaced = [];
  const location = { hash: url.hash, pathname: url.pathname };
  const history = { state: { keep: 1 }, replaceState: (state, title, address) => replaced.push([state, address]) };
  return { location, history, storage, crypto: webcrypto, replaced };
}

test("the token comes from the fragment once, then from the tab; the client id is made once per tab", () => {
  const first = fakePage(`http://192.168.1.10:47832/?x=1#token=${TOKEN}`);
  const a = readCredentials(first);
  assert.equal(a.token, TOKEN);
  assert.match(a.client, /^[0-9a-f]{32}$/);
  assert.deepEqual(first.storage.map.get(KEY_TOKEN), TOKEN);
  assert.deepEqual(first.replaced, [[{ keep: 1 }, "/"]], "fragment and query leave the address bar");

  // A reload in the same tab: no fragment, same storage.
  const reload = fakePage("http://192.168.1.10:47832/", first.storage);
  assert.deepEqual(readCredentials(reload), a);
  assert.deepEqual(reload.replaced, []);

  // Another tab starts fresh: no token, a client id of its own.
  const other = readCredentials(fakePage("http://192.168.1.10:47832/"));
  assert.equal(other.token, "");
  assert.notEqual(other.client, a.client);

  // Storage that refuses still gives a working page.
  const refusing = { getItem() { throw new Error("denied"); }, setItem() { throw new Error("denied"); } };
  const b = readCredentials(fakePage(`http://h/#token=${TOKEN}`, refusing));
  assert.equal(b.token, TOKEN);
  assert.match(b.client, /^[0-9a-f]{32}$/);
  // A damaged client id is replaced.
  const damaged = fakeStorage({ [KEY_CLIENT]: "short" });
  assert.match(readCredentials(fakePage("http://h/", damaged)).client, /^[0-9a-f]{32}$/);
});

/** A fetch stand-in answering with `answer` (a function of the request) and recording requests. */
function fakeFetch(answer) {
  const seen = [];
  const fetch = async (url, init) => {
    seen.push({ url, ...init, body: JSON.parse(init.body) });
    return answer(init);
  };
  return { fetch, seen };
}
const reply = (status, body) => ({ ok: status >= 200 && status < 300, status, text: async () => body });

test("a request carries token, client id and body; only a stop survives the page closing", async () => {
  const { fetch, seen } = fakeFetch(() => reply(200, JSON.stringify({ ok: true, result: { running: true } })));
  const remote = createRemote({ token: TOKEN, client: "c".repeat(32) }, { fetch });
  assert.deepEqual(await remote.call("start"), { running: true });
  await remote.call("send", { commands: ["1 name"] });
  await remote.call("stop", null);
  assert.deepEqual(seen.map((r) => [r.url, r.method, r.body, r.keepalive]), [
    ["/api/engine", "POST", { action: "start", payload: {} }, false],
    ["/api/engine", "POST", { action: "send", payload: { commands: ["1 name"] } }, false],
    ["/api/engine", "POST", { action: "stop", payload: {} }, true],
  ]);
  assert.deepEqual(seen[0].headers, { "Content-Type": "application/json", "X-Rove-Token": TOKEN, "X-Rove-Client": "c".repeat(32) });
  assert.ok(seen.every((r) => r.signal instanceof AbortSignal && !r.signal.aborted));
});

test("each failure rejects with the text to show", async () => {
  const cases = [
    { name: "no token", token: "", answer: null, message: MESSAGES.noToken },
    { name: "token that cannot be valid", token: "zz", answer: null, message: MESSAGES.forbidden },
    { name: "403", answer: () => reply(403, "Forbidden"), message: MESSAGES.forbidden },
    { name: "refused request", answer: () => reply(400, '{"error":"別の端末が接続中です。切断後に接続してください。","ok":false}'),
      message: "別の端末が接続中です。切断後に接続してください。" },
    { name: "refusal without a text", answer: () => reply(400, '{"error":"","ok":false}'), message: MESSAGES.failed },
    { name: "ok missing", answer: () => reply(200, '{"result":1}'), message: MESSAGES.failed },
    { name: "not a record", answer: () => reply(200, "null"), message: MESSAGES.failed },
    { name: "busy server", answer: () => reply(503, "Busy"), message: "接続エラー（HTTP 503）" },
    { name: "network down", answer: () => { throw new TypeError("Failed to fetch"); }, message: MESSAGES.unreachable },
    { name: "connection cut in the body", answer: () => ({ ok: true, status: 200, text: async () => { throw new TypeError("network"); } }),
      message: MESSAGES.unreachable },
  ];
  for (const c of cases) {
    let called = false;
    const fetch = async () => { called = true; return c.answer(); };
    const remote = createRemote({ token: c.token ?? TOKEN, client: "c".repeat(32) }, { fetch });
    await assert.rejects(remote.call("poll"), { message: c.message }, c.name);
    assert.equal(called, c.answer !== null, c.name + ": reached the network");
  }
});

test("a request without an answer is given up with its own message", async () => {
  // A fetch that honours its abort signal, like the browser's, and never answers otherwise.
  const fetch = (url, init) => new Promise((resolve, reject) => {
    init.signal.addEventListener("abort", () => reject(init.signal.reason));
  });
  const remote = createRemote({ token: TOKEN, client: "c".repeat(32) }, { fetch, timeoutMs: 50 });
  await assert.rejects(remote.call("poll"), { message: MESSAGES.timeout });
});

test("page kinds: the server's marker, else the host bridge, else a plain browser", () => {
  const doc = (marked) => ({ head: { querySelector: (sel) => (marked && sel === 'meta[name="rove-remote"]' ? {} : null) } });
  const host = { zelvoHost: { invoke() {} } };
  assert.equal(pageKind(doc(true), host), "remote");
  assert.equal(pageKind(doc(false), host), "desktop");
  assert.equal(pageKind(doc(false), {}), "plain");
  assert.equal(pageKind(doc(false), { zelvoHost: {} }), "plain");
});
