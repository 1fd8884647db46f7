// The progress of an analysis: the elapsed and remaining time of a finite one, the bar of a
// whole-game run.
import * as T from "./display-texts.js";
import { make, ui } from "./display-state.js";

/** The progress line and bar (hidden until there is progress), in the order they are shown. */
export function buildProgress() {
  const progressLine = make("p", "ad-progress-line");
  progressLine.hidden = true;
  const progress = make("div", "ad-progress");
  progress.hidden = true;
  const bar = make("progress");
  const barLabel = make("span", "ad-progress-label");
  progress.append(bar, barLabel);
  Object.assign(ui, { progressLine, progress, bar, barLabel });
  return [progressLine, progress];
}

export function drawProgress(view) {
  const line = T.progressLine(view?.active ?? null, Date.now());
  ui.progressLine.hidden = !line;
  ui.progressLine.textContent = line;
  const progress = view?.progress;
  ui.progress.hidden = !progress;
  if (progress) {
    ui.bar.max = Math.max(1, progress.total);
    ui.bar.value = Math.min(progress.done, progress.total);
    ui.barLabel.textContent = T.progressLabel(progress);
  }
}
