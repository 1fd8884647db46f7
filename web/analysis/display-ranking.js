// The worst-move ranking's part of the display: the ranking of a whole-game run, recomputed only
// when the values it compares change.
import { RoveAnalysis } from "./records.js";
import { createRanking } from "./ranking.js";
import { goTo } from "./display-state.js";

let ranking = null;
let ranked = null; // {key, sgf, rows} of the last ranking

/** The ranking's section. */
export function buildRanking() {
  ranking = createRanking(goTo);
  return ranking.element;
}

export function drawRanking(view) {
  const context = view?.context;
  const results = view?.results;
  if (!context || context.analysisRun?.scope !== "all" || !(results instanceof Map) || !results.size) {
    ranking.render(null);
    return;
  }
  // The ranking reads the whole record: only a change of the values it compares recomputes it.
  const metric = ranking.metric();
  let key = `${metric}|${context.snapshot.path?.join(".")}|`;
  for (const [index, item] of results) key += `${index}:${item.result?.rootInfo?.winrate}:${item.result?.rootInfo?.scoreLead};`;
  if (ranked?.key !== key || ranked.sgf !== context.snapshot.sgf) {
    let rows = [];
    try {
      rows = RoveAnalysis.worstMoves(context.snapshot, results, metric);
    } catch { /* a context the ranking cannot read ranks nothing */ }
    ranked = { key, sgf: context.snapshot.sgf, rows };
  }
  ranking.render(ranked.rows, Boolean(view.analyzing), Boolean(view.matches));
}
