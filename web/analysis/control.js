// The analysis controller of the "KataGo解析" pane, published as RoveAnalysisControl: it wires the
// pane's controls to the engine (control-engine.js), the analyses (control-run.js) and the archives
// (control-archive.js). The display reads `view()` on every "rove-analysis-update".
import { EngineSettings, missingText } from "./engines.js";
import { desktopHost } from "../formats/save.js";
import { $, S, addLog, analyzing, dropPreview, emit, isRemote, links, rawCall } from "./control-state.js";
import { engine } from "./control-session.js";
import { build, render, showStatus } from "./control-ui.js";
import { contextMatches, peek, selectedRules } from "./control-context.js";
import { hasResults, heldCount, lineResults } from "./control-results.js";
import { cancel, positionChanged, recordReplaced } from "./control-run.js";
import { openArchive, saveArchive } from "./control-archive.js";
import {
  autoStart, dismissError, engineError, requestAnalysis, start, stop, stopNow, toggleLive,
} from "./control-engine.js";
import { onKeyDown, onKeyUp } from "./control-keys.js";

function pressShade() {
  const lock = $("board-lock");
  if (lock?.checked) $("edit")?.click();
  document.querySelector('#tool-table .tool-button[data-tool="DD"]')?.click();
}

function wire() {
  $("engine-connect").addEventListener("click", () => start());
  $("engine-disconnect").addEventListener("click", () => {
    if (S.running && S.pendingCalls === 0) stop();
  });
  $("analyze-live").addEventListener("click", toggleLive);
  $("analyze-all").addEventListener("click", () => {
    if (S.pendingCalls > 0 || analyzing()) return;
    requestAnalysis("all");
  });
  // Both decide whether the stored results apply: the result context follows the editor again when
  // they do (positionChanged also moves continuous analysis to the new rules).
  $("analysis-rules").addEventListener("change", () => {
    positionChanged();
    emit("context");
  });
  $("analysis-region").addEventListener("change", () => {
    if (analyzing()) cancel();
    positionChanged();
    emit("context");
  });
  for (const id of ["analysis-seconds", "analysis-pv-length", "analysis-custom"]) $(id).addEventListener("change", render);
  $("analysis-shade").addEventListener("click", pressShade);
  $("analysis-save").addEventListener("click", () => saveArchive());
  const file = $("analysis-file");
  $("analysis-open").addEventListener("click", () => {
    if (!analyzing() && S.pendingCalls === 0) file.click();
  });
  file.addEventListener("change", async () => {
    const chosen = file.files?.[0];
    file.value = "";
    if (chosen) await openArchive(chosen);
  });
  window.addEventListener("rove-position-change", positionChanged);
  window.addEventListener("rove-record-replaced", recordReplaced);
  window.addEventListener("workspace-layout", autoStart);
  window.addEventListener("keydown", onKeyDown);
  window.addEventListener("keyup", onKeyUp);
  links.dialogs.addExitCheck(() => analyzing() || (S.unsaved && hasResults()));
  window.addEventListener("beforeunload", (event) => {
    if (desktopHost() || !(analyzing() || (S.unsaved && hasResults()))) return;
    event.preventDefault();
    event.returnValue = "";
  });
  // A minimised desktop window counts as hidden in the web view, so the desktop stops only when the
  // page really goes away; on a phone a hidden page stops the PC's engine.
  window.addEventListener("pagehide", stopNow);
  document.addEventListener("visibilitychange", () => {
    if (document.visibilityState === "hidden" && isRemote()) stopNow();
  });
}

/** The results shown: those of the editor's line while the context applies, else of the context's. */
function shownResults(matches) {
  if (!S.context) return new Map();
  let line = S.context.snapshot;
  if (matches) {
    try {
      line = peek();
    } catch { /* the context's line */ }
  }
  return lineResults(line);
}

/** The whole-game run's progress, counting only the positions whose results the record still holds. */
function shownProgress() {
  const p = S.progress;
  if (!p) return null;
  let done = p.done;
  try {
    done = heldCount(peek(), p.finished);
  } catch { /* as counted */ }
  return { state: p.state, done, total: p.total };
}

function view() {
  const a = S.active;
  const matches = contextMatches();
  return {
    context: S.context ? { ...S.context } : null,
    results: shownResults(matches),
    matches,
    rules: selectedRules(),
    live: S.live,
    analyzing: analyzing(),
    active: a ? {
      index: a.index, id: a.id, plan: a.plan, cursor: a.batch ? a.done : a.cursor, seconds: a.infinite ? 0 : a.seconds,
      infinite: a.infinite, started: a.started, scope: a.scope, diagram: a.diagram,
    } : null,
    progress: shownProgress(),
  };
}

async function suspend() {
  dropPreview();
  await stop({ user: false });
  emit("state");
}

export const RoveAnalysisControl = Object.freeze({
  suspend,
  rawCall,
  profiles: () => EngineSettings.profiles(),
  config: () => EngineSettings.config(),
  view,
  showStatus: (text) => showStatus(text, true),
});

/**
 * Builds the pane and starts the controller. `given`: editor (the editor's bridge object), dialogs
 * (`RoveDialogs`), remote (the phone's route to the PC's engine, or null). Answers the facade.
 */
export function startAnalysisControl(given) {
  Object.assign(links, given);
  // The settings form comes first in its pane; the controller's note on engines follows it.
  const settings = EngineSettings.init({
    call: (action, payload) => engine.call(action, payload),
    showError: (message) => engineError(message, { fresh: true }),
    dismissError,
    log: (line) => addLog(line),
    confirm: (message, options) => links.dialogs.confirm(message, options),
    desktop: desktopHost() !== null,
    changed: () => render(),
  });
  const pane = $("pane-analysis");
  if (!pane) return RoveAnalysisControl;
  build(pane);
  wire();
  render();
  positionChanged();
  settings.then(() => {
    const shipped = EngineSettings.bundled();
    if (shipped?.ships && shipped.missing.length && !S.errorShown) engineError(missingText(shipped.missing));
    autoStart();
    // The pane's engine list is complete (the host's answer about a shipped engine included).
    pane.dataset.enginesChecked = "true";
  });
  return RoveAnalysisControl;
}
