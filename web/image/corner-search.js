// Runs the corner search without holding up the page: in a module Worker where one can be made,
// else in slices of the page's own time (a few milliseconds each, the page free between them).
// One search at a time: a new one stops the one before.
import { searchCorners } from "./corners.js";

// The longest stretch of the page's time one slice may take before it lets the page go on.
const SLICE_MS = 12;

let workers = typeof Worker === "function";
let current = null;

/** Searches in slices of the page's time. */
function inSlices(image) {
  const steps = searchCorners(image);
  let timer = 0, stopped = false;
  const promise = new Promise((resolve, reject) => {
    const slice = () => {
      if (stopped) return resolve(null);
      const end = performance.now() + SLICE_MS;
      try {
        for (;;) {
          const { done, value } = steps.next();
          if (done) return resolve(value);
          if (performance.now() >= end) break;
        }
      } catch (error) {
        return reject(error);
      }
      timer = setTimeout(slice, 0);
    };
    timer = setTimeout(slice, 0);
  });
  return { promise, stop: () => { stopped = true; clearTimeout(timer); } };
}

/** Searches in a module Worker; where none can be made or its module does not load, in slices. */
function inWorker(image) {
  let worker;
  try {
    worker = new Worker(new URL("./corners-worker.js", import.meta.url), { type: "module" });
  } catch {
    workers = false;
    return inSlices(image);
  }
  let fallback = null, settle = null;
  const promise = new Promise((resolve, reject) => {
    settle = resolve;
    worker.onmessage = ({ data }) => {
      worker.terminate();
      if (data?.error) reject(new Error(data.error));
      else resolve(data?.result ?? null);
    };
    worker.onerror = (event) => {
      event.preventDefault?.();
      worker.terminate();
      workers = false;
      fallback = inSlices(image);
      fallback.promise.then(resolve, reject);
    };
    // A copy goes to the worker; the page keeps its pixels.
    const data = new Uint8ClampedArray(image.data);
    worker.postMessage({ id: 1, width: image.width, height: image.height, data }, [data.buffer]);
  });
  const stop = () => {
    worker.terminate();
    fallback?.stop();
    settle(null);
  };
  return { promise, stop };
}

/**
 * Finds the board's corners in `image` ({width, height, data} RGBA) off the page's thread.
 * Resolves with `findCorners`' result (or null, also when a newer search stopped this one).
 */
export function searchLater(image) {
  current?.stop();
  current = workers ? inWorker(image) : inSlices(image);
  return current.promise;
}

/** Stops the search in progress, if any. */
export function stopSearch() {
  current?.stop();
  current = null;
}
