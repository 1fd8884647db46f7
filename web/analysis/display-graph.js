// The whole-game graph's part of the display: its heading with the value selector ("黒勝率",
// "黒目数差"), the line about the analysed record, and the graph of the controller's results.
import * as T from "./display-texts.js";
import { createGraph } from "./graph.js";
import { goTo, make, select, ui } from "./display-state.js";

let graph = null;
let metric = "winrate";

/** The graph's section; `changed()` runs after the shown value was changed. */
export function buildGraph(changed) {
  const graphBox = make("section", "ad-graph");
  const graphHead = make("div", "ad-row");
  graphHead.append(make("h3", "ad-title", "解析グラフ"));
  const chooser = select("analysis-graph-metric", [["winrate", "黒勝率"], ["scoreLead", "黒目数差"]], metric, "");
  chooser.element.setAttribute("aria-label", "グラフの値");
  chooser.element.addEventListener("change", () => {
    metric = chooser.element.value === "scoreLead" ? "scoreLead" : "winrate";
    changed();
  });
  graphHead.append(chooser.wrap);
  const run = make("p", "ad-run");
  run.hidden = true;
  graph = createGraph(goTo);
  graphBox.append(graphHead, run, graph.element);
  ui.run = run;
  return graphBox;
}

export function drawGraph(view, snap) {
  const context = view?.context;
  const results = view?.results instanceof Map ? view.results : new Map();
  ui.run.hidden = !context;
  if (context) ui.run.textContent = T.runLine(context, results.size, Boolean(view.analyzing));
  const current = view?.matches && snap ? snap.index : null;
  graph.render(results, metric, view?.active?.plan ?? [], current);
}
