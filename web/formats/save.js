// Saves bytes under a file name: through the desktop host's save dialog when the page runs inside
// the host, else through the browser's save-file picker, else as a download.

const FALL_THROUGH = new Set(["SecurityError", "NotAllowedError", "TypeError"]);
const REVOKE_AFTER_MS = 60000;

function asError(reason) {
  return reason instanceof Error ? reason : new Error(String(reason?.message ?? reason));
}

/** Base64 of the bytes, built in slices: a list of numbers would take seconds for a large animation. */
export function base64Of(bytes) {
  const SLICE = 0x8000;
  const parts = [];
  for (let at = 0; at < bytes.length; at += SLICE) {
    parts.push(String.fromCharCode.apply(null, bytes.subarray(at, at + SLICE)));
  }
  return btoa(parts.join(""));
}

/** The file's name as the host wrote it, or null when the user cancelled. */
async function saveThroughHost(host, blob, name) {
  const base64 = base64Of(new Uint8Array(await blob.arrayBuffer()));
  let answer;
  try {
    answer = await host.invoke("desktop_save", { name, base64 });
  } catch (reason) {
    throw asError(reason);
  }
  if (answer?.saved !== true) return null;
  return typeof answer.name === "string" && answer.name !== "" ? answer.name : name;
}

/** The written file's name; null: the user cancelled; undefined: the picker is unusable here. */
async function saveThroughPicker(blob, name) {
  let handle;
  try {
    handle = await globalThis.showSaveFilePicker({ suggestedName: name });
  } catch (reason) {
    if (reason?.name === "AbortError") return null;
    if (FALL_THROUGH.has(reason?.name)) return undefined;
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
  return typeof handle.name === "string" && handle.name !== "" ? handle.name : name;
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

/**
 * Saves `blob` offering the name `name`. Answers {saved, name, downloaded}: saved is false when the
 * user cancelled; name is the written file's name (the offered one for a download, whose final name
 * the browser decides); downloaded tells a browser download from a file known to be written.
 */
export async function saveAs(blob, name) {
  const fileName = String(name);
  const host = desktopHost();
  let written;
  let downloaded = false;
  if (host) {
    written = await saveThroughHost(host, blob, fileName);
  } else {
    written = typeof globalThis.showSaveFilePicker === "function" ? await saveThroughPicker(blob, fileName) : undefined;
    if (written === undefined) {
      download(blob, fileName);
      written = fileName;
      downloaded = true;
    }
  }
  const saved = written !== null;
  if (saved && /\.sgf$/i.test(fileName)) globalThis.dispatchEvent?.(new Event("rove-record-saved"));
  return { saved, name: saved ? written : null, downloaded };
}

/** Saves `blob` as `name`; true when saved or handed to the browser, false when cancelled. */
export async function save(blob, name) {
  return (await saveAs(blob, name)).saved;
}
