// Which kind of page this is. The LAN server marks the main document it serves to a phone with
// <meta name="rove-remote" content="1"> in its head; the desktop window has the host's command
// bridge; anything else is an ordinary browser, where neither the phone adapter nor the sharing
// panel exists. No module state: Node tests call it with stand-ins.

/** "remote" (served to a phone), "desktop" (the desktop window) or "plain" (an ordinary browser). */
export function pageKind(doc = globalThis.document, win = globalThis) {
  if (doc?.head?.querySelector?.('meta[name="rove-remote"]')) return "remote";
  if (typeof win?.zelvoHost?.invoke === "function") return "desktop";
  return "plain";
}
