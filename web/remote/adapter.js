// The phone's road to the PC's engine: Engine requests as HTTP POSTs to "/api/engine" of the LAN
// server that served the page, with the share token and this tab's client id in headers.
// The token arrives in the share URL's fragment (never sent with page requests); it is kept in the
// tab's session storage and taken out of the address bar. No DOM access: Node tests pass stand-ins.

export const MESSAGES = Object.freeze({
  noToken: "PCに表示した専用URLから開いてください。",
  forbidden: "接続URLが無効です。PCで共有を再開してください。",
  failed: "接続エラー",
  unreachable: "接続エラー：PCに接続できません。同じWi-Fiにつながっているか、PCで共有が続いているか確かめてください。",
  timeout: "接続エラー：PCから応答がありません。通信状態を確かめてください。",
});

export const KEY_TOKEN = "rove-lan-token";
export const KEY_CLIENT = "rove-lan-client";
// The server answers in milliseconds; a request without an answer for this long has lost its
// connection (a phone that left the Wi-Fi can otherwise wait minutes for TCP to give up).
export const REQUEST_TIMEOUT_MS = 20000;

const TOKEN_SHAPE = /^[0-9a-fA-F]{64}$/;
const CLIENT_SHAPE = /^[0-9a-f]{32}$/;

function hex(bytes) {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** Session storage that may be missing or refuse (private modes): falls back to memory. */
function safeStorage(storage) {
  const memory = new Map();
  return {
    get(key) {
      try {
        const value = storage?.getItem(key);
        if (value != null) return value;
      } catch { /* memory below */ }
      return memory.get(key) ?? null;
    },
    set(key, value) {
      memory.set(key, value);
      try { storage?.setItem(key, value); } catch { /* kept in memory for this page */ }
    },
  };
}

/**
 * Reads the token from the address (storing it and removing fragment and query from the address
 * bar without a new history entry) or from the tab's storage, and the tab's client id (made once).
 * Returns {token, client}; token is "" when there is none.
 */
export function readCredentials({ location, history, storage, crypto }) {
  const store = safeStorage(storage);
  const hash = String(location?.hash ?? "");
  const fromUrl = new URLSearchParams(hash.startsWith("#") ? hash.slice(1) : hash).get("token");
  let token;
  if (fromUrl) {
    token = fromUrl;
    store.set(KEY_TOKEN, token);
    try {
      history?.replaceState(history.state, "", location.pathname);
    } catch { /* the address keeps its fragment; the page still works */ }
  } else {
    token = store.get(KEY_TOKEN) ?? "";
  }
  let client = store.get(KEY_CLIENT);
  if (!client || !CLIENT_SHAPE.test(client)) {
    client = hex(crypto.getRandomValues(new Uint8Array(16)));
    store.set(KEY_CLIENT, client);
  }
  return { token, client };
}

/**
 * The adapter: `call(action, payload)` → promise of the reply's "result"; rejects with an Error
 * whose message is the text to show. `credentials` ({token, client}) is read at every call, so a
 * new share URL opened in the same tab takes effect at once. `fetch` and `timeoutMs` are
 * replaceable for tests.
 */
export function createRemote(credentials, { fetch = globalThis.fetch, endpoint = "/api/engine",
  timeoutMs = REQUEST_TIMEOUT_MS } = {}) {
  async function call(action, payload = {}) {
    const { token, client } = credentials;
    if (!token) throw new Error(MESSAGES.noToken);
    // A token that cannot even travel in a header is as invalid as one the server refuses.
    if (!TOKEN_SHAPE.test(token)) throw new Error(MESSAGES.forbidden);
    const body = JSON.stringify({ action, payload: payload ?? {} });
    // An own timer rather than AbortSignal.timeout, which older phone browsers lack.
    const abort = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => { timedOut = true; abort.abort(); }, timeoutMs);
    const lost = () => new Error(timedOut ? MESSAGES.timeout : MESSAGES.unreachable);
    let response;
    let text;
    try {
      try {
        response = await fetch(endpoint, {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Rove-Token": token, "X-Rove-Client": client },
          body,
          // The stop sent while the user leaves the page must still reach the PC.
          keepalive: action === "stop",
          signal: abort.signal,
        });
      } catch {
        throw lost();
      }
      if (!response.ok && response.status === 403) throw new Error(MESSAGES.forbidden);
      try {
        text = await response.text();
      } catch {
        throw lost();
      }
    } finally {
      clearTimeout(timer);
    }
    let reply;
    try {
      reply = JSON.parse(text);
    } catch {
      // An answer that is not a reply record (a busy or broken server, a proxy's page).
      throw new Error(`${MESSAGES.failed}（HTTP ${response.status}）`);
    }
    if (reply?.ok !== true) {
      const message = typeof reply?.error === "string" ? reply.error : "";
      throw new Error(message || MESSAGES.failed);
    }
    return reply.result;
  }
  return Object.freeze({ call });
}
