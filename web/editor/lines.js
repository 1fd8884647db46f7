// The line catalogue: the main line and every variation of the tree, with their letters and rows.
import { S } from "./state.js";

export function letter(n) {
  let text = "";
  let value = n;
  do {
    text = String.fromCharCode(65 + (value % 26)) + text;
    value = Math.floor(value / 26) - 1;
  } while (value >= 0);
  return text;
}

function counts(node) {
  return node.props.B || node.props.W ? 1 : 0;
}

/** Rebuilds `branchCatalog`, `parentIndex`, `branchIndex` and `gameMaxMove` over the whole tree. */
export function catalog() {
  const root = S.root;
  const main = { anchor: root, label: "A", number: 0, lane: 0, start: 0 };
  const entries = [main];
  const parentIndex = new Map();
  // The anchor of the line each Node lies on (the root for the main line).
  const lineOf = new Map([[root, root]]);
  const branchIndex = new Map([[root, main]]);
  const candidates = [];
  let maxMove = 0;
  let place = 0;
  // Explicit stacks of Nodes and their move counts; single-child chains are followed without them.
  const nodes = [root];
  const countStack = [counts(root)];
  while (nodes.length) {
    let node = nodes.pop();
    let count = countStack.pop();
    for (;;) {
      if (count > maxMove) maxMove = count;
      if (node !== root && parentIndex.get(node).children[0] !== node) candidates.push({ node, count, place });
      place++;
      const children = node.children;
      if (!children.length) break;
      const line = lineOf.get(node);
      for (let i = children.length - 1; i >= 1; i--) {
        const child = children[i];
        parentIndex.set(child, node);
        lineOf.set(child, child);
        nodes.push(child);
        countStack.push(count + counts(child));
      }
      const next = children[0];
      parentIndex.set(next, node);
      lineOf.set(next, line);
      node = next;
      count += counts(next);
    }
  }
  candidates.sort((a, b) => a.count - b.count || a.place - b.place);
  S.parentIndex = parentIndex;
  S.branchIndex = branchIndex;
  S.branchCatalog = entries;
  S.gameMaxMove = maxMove;
  S.lineOf = lineOf;
  const laneEnds = [Infinity];
  for (const { node, count } of candidates) {
    let end = count;
    for (let n = node.children[0]; n; n = n.children[0]) end += counts(n);
    let lane = lineEntry(parentIndex.get(node)).lane + 1;
    while (lane < laneEnds.length && laneEnds[lane] >= count) lane++;
    laneEnds[lane] = end;
    const entry = { anchor: node, label: letter(entries.length), number: entries.length, lane, start: count };
    entries.push(entry);
    branchIndex.set(node, entry);
  }
  return entries;
}

/** The catalogue entry of the line that holds `node`. */
export function lineEntry(node) {
  const anchor = S.lineOf?.get(node);
  if (anchor && S.branchIndex.has(anchor)) return S.branchIndex.get(anchor);
  let n = node;
  while (n) {
    const entry = S.branchIndex.get(n);
    if (entry) return entry;
    n = S.parentIndex.get(n);
  }
  return S.branchCatalog[0];
}

/** The Nodes of a line: root to anchor, then the first-child chain below the anchor. */
export function linePath(entry) {
  const up = [];
  for (let n = entry.anchor; n; n = S.parentIndex.get(n)) up.push(n);
  up.reverse();
  for (let n = entry.anchor.children[0]; n; n = n.children[0]) up.push(n);
  return up;
}
