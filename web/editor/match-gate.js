// The match room's hold on the editor. While a match runs the record is locked and a click on the
// board is the human's move; the page's start-up connects the match controller here.

let gate = null;

/** `match`: {locked() → whether a match holds the record, humanMove(point)}. */
export function connectMatch(match) {
  gate = match;
}

export function matchLocked() {
  return Boolean(gate?.locked());
}

export function humanMove(point) {
  return gate?.humanMove(point);
}
