// Started after the editor and before the analysis controller. On a page the LAN server served to a
// phone it makes `RoveRemote`, the analysis controller's route to the PC's engine, and trims the
// engine controls. The desktop window's sharing panel is editor/share-panel.js; an ordinary browser
// gets neither.
import { pageKind } from "./page-kind.js";
import { createRemote, readCredentials } from "./adapter.js";
import { trimPhonePage } from "./trim.js";

/** On a phone page: the route to the PC's engine (`RoveRemote`), the page trimmed. Else null. */
export function startRemote() {
  if (pageKind(document, window) !== "remote") return null;
  const page = { location: window.location, history: window.history, storage: window.sessionStorage, crypto: window.crypto };
  const credentials = readCredentials(page);
  const remote = createRemote(credentials);
  // A new share URL opened in this tab differs from the shown address only after "#": the browser
  // does not reload, so the new token is taken from the fragment here.
  window.addEventListener("hashchange", () => { credentials.token = readCredentials(page).token; });
  document.documentElement.classList.add("rove-remote");
  const trim = () => trimPhonePage(document);
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", trim, { once: true });
  else trim();
  return Object.freeze({ call: (action, payload) => remote.call(action, payload) });
}
