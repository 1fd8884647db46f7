// Whether stored results belong to the rules and region in force now, and the facts of a snapshot
// (identity, rules of the record, branches of its line).
import { GoSgf } from "../core/sgf.js";
import { RoveAnalysis } from "./records.js";
import { $, S, links } from "./control-state.js";

// Facts of a snapshot that need the parsed record, kept for the last record text and line.
let factsCache = { key: null, value: null };

/** {identity, rules (from RU), branches, moves} of a snapshot. */
export function factsOf(snapshot) {
  const key = snapshot.sgf + "\u0000" + JSON.stringify(snapshot.path) + "\u0000" + snapshot.size + "\u0000" + snapshot.komi;
  if (factsCache.key === key) return factsCache.value;
  const { root } = GoSgf.parse(snapshot.sgf);
  const ru = root.props.RU?.[0];
  const branches = [];
  let moves = 0;
  let node = root;
  for (const choice of snapshot.path ?? []) {
    const child = node.children[choice];
    if (!child) break;
    if (child.props.B || child.props.W) moves += 1;
    if (choice !== 0) branches.push(moves);
    node = child;
  }
  // The identity writes the whole record again: made only for a caller that compares it.
  let identity = null;
  const value = {
    get identity() {
      identity ??= RoveAnalysis.identity(snapshot);
      return identity;
    },
    rules: ru === undefined ? null : RoveAnalysis.effectiveRules(ru), ruText: ru ?? null, branches, moves,
  };
  factsCache = { key, value };
  return value;
}

/** The editor's snapshot of the shown position. */
export const peek = () => links.editor.peekAnalysisSnapshot();
export const selectedRules = () => ($("analysis-rules")?.value === "chinese" ? "chinese" : "japanese");

export function regionOf(snapshot) {
  if (!$("analysis-region")?.checked) return null;
  return RoveAnalysis.regionPoints(snapshot);
}

export const sameRegion = (a, b) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);
export const sameEngine = (a, b) => JSON.stringify(a ?? null) === JSON.stringify(b ?? null);

/**
 * Whether the result context's rules and region are those in force now. Its results are kept per
 * position, so any record and line can show those of its positions (control-results.js).
 */
export function contextMatches(snapshot = null) {
  const ctx = S.context;
  if (!ctx) return false;
  try {
    const now = snapshot ?? peek();
    return ctx.rules === selectedRules() && sameRegion(ctx.region, regionOf(now));
  } catch {
    return false;
  }
}
