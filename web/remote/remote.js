// Loaded after the editor and before the GTP and analysis-controller scripts. On a page the LAN
// server served to a phone it publishes `RoveRemote`, the analysis controller's route to the PC's
// engine, and trims the engine controls. The desktop window's sharing panel is
// editor/share-panel.js; an ordinary browser gets neither.
import { pageKind } from "./page-kind.js";
import { createRemote, readCredentials } from "./adapter.js";
import { trimPhonePage } from "./trim.js";

if (typeof document !== "undefined" && pageKind(document, window) === "remote") {
  const page = { location: window.location, history: window.history, storage: window.sessionStorage, crypto: window.crypto };
  const credentials = readCredentials(page);
  const remote = createRemote(credentials);
  // A new share URL opened in this tab differs from the shown address only after "#": the browser
  // does not reload, so the new token is taken from the fragment here.
  window.addEventListener("hashchange", () => { credentials.token = readCredentials(page).token; });
  globalThis.RoveRemote = Object.freeze({ call: (action, payload) => remote.call(action, payload) });
  document.documentElement.classList.add("rove-remote");
  const trim = () => trimPhonePage(document);
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", trim, { once: true });
  else trim();
}
