// Module Worker entry for the corner search, so that a large picture never holds up the page.
// Message in: {id, width, height, data} (data: the picture's RGBA bytes, best transferred).
// Message out: {id, result} with findCorners' result (or null), or {id, error} with a message.
import { findCorners } from "./corners.js";

self.onmessage = (event) => {
  const { id, width, height, data } = event.data ?? {};
  try {
    self.postMessage({ id, result: findCorners({ width, height, data }) });
  } catch (error) {
    self.postMessage({ id, error: String(error?.message ?? error) });
  }
};
