// Module Worker entry for opening an analysis archive, so that reading and checking a large file
// never holds up the page. Message in: {file} (a Blob). Messages out: {head} (the checked archive
// without its results), then {items} (its results, a few thousand candidates a message, so that the
// page takes each in a short step), then {done}; or {error} with a message.
import { readArchive } from "./archive.js";

// Candidates handed over in one message at most (besides the one result that passes it).
const CANDIDATES_A_MESSAGE = 4000;

self.onmessage = async (event) => {
  try {
    const archive = readArchive(await event.data.file.text());
    const results = archive.results;
    self.postMessage({ head: { ...archive, results: [] } });
    let items = [];
    let candidates = 0;
    for (const item of results) {
      items.push(item);
      candidates += item.result.moveInfos.length + 1;
      if (candidates >= CANDIDATES_A_MESSAGE) {
        self.postMessage({ items });
        items = [];
        candidates = 0;
      }
    }
    if (items.length > 0) self.postMessage({ items });
    self.postMessage({ done: true });
  } catch (error) {
    self.postMessage({ error: String(error?.message ?? error) });
  }
};
