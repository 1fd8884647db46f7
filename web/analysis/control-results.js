// The stored results, each kept under its position (the position's key, as a number of one key
// table) rather than under a place on one line: whichever line of the record reaches a position shows
// its result, and edits that take a position away and bring it back (a variation added, undone,
// redone) lose nothing. Results go only with their result context, a new record or an opened archive.
import { keyTable } from "./keys.js";

const table = keyTable();

// position number → {item, place}; place = the line's path up to the position, as text.
let stored = new Map();
// place → the position number last stored there: tells a position whose key changed (a move or the
// komi edited) from one never analysed.
let places = new Map();
// The numbers of the last few lines asked for (the editor's and the result context's, usually one).
const lineCache = new Map();
const LINES_KEPT = 4;
let treeCache = { key: null, value: new Set() };

const placeOf = (snapshot, index) => JSON.stringify((snapshot.path ?? []).slice(0, index));

/** The position numbers of the snapshot's line, the root first. */
export function lineNumbers(snapshot) {
  const key = snapshot.sgf + "\u0000" + JSON.stringify(snapshot.path) + "\u0000" + snapshot.size + "\u0000" + snapshot.komi;
  let numbers = lineCache.get(key);
  if (!numbers) {
    numbers = table.line(snapshot);
    if (lineCache.size >= LINES_KEPT) lineCache.delete(lineCache.keys().next().value);
    lineCache.set(key, numbers);
  }
  return numbers;
}

/** The position numbers of every position the snapshot's record holds. */
function treeNumbers(snapshot) {
  const key = snapshot.sgf + "\u0000" + snapshot.size + "\u0000" + snapshot.komi;
  if (treeCache.key !== key) treeCache = { key, value: table.tree(snapshot) };
  return treeCache.value;
}

/** Keeps a result item for position `item.index` of the snapshot's line, replacing an earlier one. */
export function storeResult(snapshot, item) {
  const number = lineNumbers(snapshot)[item.index];
  if (number === undefined) return null;
  const place = placeOf(snapshot, item.index);
  stored.set(number, { item, place });
  places.set(place, number);
  return number;
}

/** Keeps the items of an archive, by their index on the snapshot's line. */
export function loadResults(snapshot, items) {
  clearResults();
  for (const item of items) storeResult(snapshot, item);
}

export function clearResults() {
  stored = new Map();
  places = new Map();
}

/** Whether any result is kept, on any line. */
export const hasResults = () => stored.size > 0;

/** The results of the positions of the snapshot's line: a Map index → item (index as on this line). */
export function lineResults(snapshot) {
  const out = new Map();
  if (!snapshot || stored.size === 0) return out;
  let numbers;
  try {
    numbers = lineNumbers(snapshot);
  } catch {
    return out;
  }
  numbers.forEach((number, index) => {
    const entry = stored.get(number);
    if (entry) out.set(index, entry.item.index === index ? entry.item : { ...entry.item, index });
  });
  return out;
}

/**
 * Whether the snapshot's position has no result of its own while a result was stored at its place
 * for a position the record no longer holds: the position there was changed (a move or the komi
 * edited) after it was analysed. A position that only moved (a variation promoted) is not changed.
 */
export function keyChanged(snapshot) {
  if (stored.size === 0) return false;
  try {
    const number = lineNumbers(snapshot)[snapshot.index];
    if (stored.has(number)) return false;
    const before = places.get(placeOf(snapshot, snapshot.index));
    return before !== undefined && stored.has(before) && !treeNumbers(snapshot).has(before);
  } catch {
    return false;
  }
}

/** Of the given position numbers, how many have a result and are still held by the snapshot's record. */
export function heldCount(snapshot, numbers) {
  let held;
  try {
    held = treeNumbers(snapshot);
  } catch {
    return 0;
  }
  let count = 0;
  for (const number of numbers) if (stored.has(number) && held.has(number)) count += 1;
  return count;
}
