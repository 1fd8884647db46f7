// Reads and checks an analysis archive file off the page's thread: in a module Worker where one can
// be made, else in the page (where no Worker exists, the file is read in one go).
import { readArchive } from "./archive.js";

let workers = typeof Worker === "function";

/** Reads in the page. */
async function inPage(file) {
  return readArchive(await file.text());
}

/** Reads in a module Worker; where none can be made or its module does not load, in the page. */
function inWorker(file) {
  let worker;
  try {
    worker = new Worker(new URL("./archive-worker.js", import.meta.url), { type: "module" });
  } catch {
    workers = false;
    return inPage(file);
  }
  return new Promise((resolve, reject) => {
    let archive = null;
    worker.onmessage = ({ data }) => {
      if (data?.head) {
        archive = data.head;
        return;
      }
      if (data?.items) {
        for (const item of data.items) archive.results.push(item);
        return;
      }
      worker.terminate();
      if (data?.done) resolve(archive);
      else reject(new Error(data?.error ?? "?"));
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      worker.terminate();
      workers = false;
      inPage(file).then(resolve, reject);
    };
    worker.postMessage({ file });
  });
}

/** The checked archive of `file` (a Blob), its results rebuilt; fails with the reason. */
export function loadArchive(file) {
  return workers ? inWorker(file) : inPage(file);
}
