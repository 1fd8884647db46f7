// Saves bytes under a file name: through the desktop host's save dialog when the page runs inside
// the host, else through the browser's save-file picker, else as a download.

const FALL_THROUGH = new Set(["SecurityError", "NotAllowedError", "TypeError"]);
const REVOKE_AFTER_MS = 60000;

function asError(reason) {
  return reason instanceof Error ? reason : new Error(String(reason?.message ?? reason));
}

async function saveThroughHost(host, blob, name) {
  const bytes = Array.from(new Uint8Array(await blob.arrayBuffer()));
  let answer;
  try {
    answer = await host.invoke("desktop_save", { name, bytes });
  } catch (reason) {
    throw asError(reason);
  }
  return answer?.saved === true;
}

/** true: written; false: the user cancelled; null: the picker is unusable here. */
async function saveThroughPicker(blob, name) {
  let handle;
  try {
    handle = await globalThis.showSaveFilePicker({ suggestedName: name });
  } catch (reason) {
    if (reason?.name === "AbortError") return false;
    if (FALL_THROUGH.has(reason?.name)) return null;
    throw asError(reason);
  }
  const writable = await handle.createWritable();
  try {
    await writable.write(blob);
  } catch (reason) {
    await writable.abort?.().catch(() => {});
    throw asError(reason);
  }
  await writable.close();
  return true;
}

function download(blob, name) {
  const url = URL.createObjectURL(blob);
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.rel = "noopener";
  link.style.display = "none";
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), REVOKE_AFTER_MS);
  return true;
}

/** The host bridge, when the page runs inside the desktop host. */
export function desktopHost() {
  const host = globalThis.zelvoHost;
  return host && typeof host.invoke === "function" ? host : null;
}

/** Saves `blob` as `name`; true when saved or handed to the browser, false when cancelled. */
export async function save(blob, name) {
  const fileName = String(name);
  const host = desktopHost();
  let saved;
  if (host) {
    saved = await saveThroughHost(host, blob, fileName);
  } else {
    saved = typeof globalThis.showSaveFilePicker === "function" ? await saveThroughPicker(blob, fileName) : null;
    if (saved === null) saved = download(blob, fileName);
  }
  if (saved && /\.sgf$/i.test(fileName)) globalThis.dispatchEvent?.(new Event("rove-record-saved"));
  return saved;
}
