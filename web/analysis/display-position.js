// The shown position's values: winning rate and score lead from the chosen side, the visits so far
// with the state of the analysis, and the status line under them.
import * as T from "./display-texts.js";
import { make, ui } from "./display-state.js";
import { buildProgress } from "./display-progress.js";

export function buildPosition() {
  const position = make("section", "ad-position");
  const summary = make("dl", "ad-summary");
  const rateLabel = make("dt"), rate = make("dd", "ad-big"), scoreLabel = make("dt"), score = make("dd", "ad-big");
  summary.append(rateLabel, rate, scoreLabel, score);
  summary.hidden = true;
  const visits = make("p", "ad-visits", "訪問数 ");
  const visitsValue = make("span", "ad-visits-value", "—");
  const visitsState = make("span", "ad-visits-state", "未解析");
  visits.append(visitsValue, " ", visitsState);
  const status = make("p", "ad-status");
  status.hidden = true;
  position.append(summary, visits, ...buildProgress(), status);
  Object.assign(ui, { summary, rateLabel, rate, scoreLabel, score, visits, visitsValue, visitsState, status });
  return position;
}

/** The winning rate and score lead of `root` from `side`; hidden during a whole-game run. */
export function drawSummary(root, side, whole) {
  ui.summary.hidden = whole;
  if (whole) return;
  const s = T.summaryTexts(root, side);
  ui.rateLabel.textContent = s.rateLabel;
  ui.rate.textContent = s.rate;
  ui.scoreLabel.textContent = s.scoreLabel;
  ui.score.textContent = s.score;
}

export function drawVisits(view, snap, item) {
  const line = T.visitsLine(item, view?.active ?? null, snap?.index);
  // The controller's visits fields take the line when they exist; this line is the stand-in.
  const value = document.getElementById("analysis-visits");
  const state = document.getElementById("analysis-visits-state");
  ui.visits.hidden = Boolean(value);
  if (value) {
    value.textContent = state ? line.value : `${line.value}　${line.state}`;
    if (state) state.textContent = line.state;
    return;
  }
  ui.visitsValue.textContent = line.value;
  ui.visitsState.textContent = line.state;
}
