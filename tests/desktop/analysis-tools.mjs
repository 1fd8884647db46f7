// Helpers of the analysis pane's desktop tests: filling the engine form, pressing the pane's
// buttons and the Space key, and reading the controller's state from the real window.
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { waitFor } from "./host-tools.mjs";

/** A folder with a stand-in model file (the test engine does not read it). */
export function engineFiles() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-analysis-"));
  const model = path.join(dir, "model.bin.gz");
  fs.writeFileSync(model, "model");
  return { dir, model };
}

/** Sets fields of the engine form as typing would (which also dismisses a shown engine error). */
export function setEngine(d, values) {
  return d.eval(`for (const [k, v] of Object.entries(${JSON.stringify(values)})) {
      const field = document.getElementById("engine-" + k);
      field.value = v;
      field.dispatchEvent(new Event("input", { bubbles: true }));
    }
    return true`);
}

export const click = (d, id) => d.eval(`document.getElementById(${JSON.stringify(id)}).click(); return true`);

/** Space pressed and released on the page outside any control. */
export const space = (d) => d.eval(`document.activeElement?.blur?.();
  for (const type of ["keydown", "keyup"]) {
    document.body.dispatchEvent(new KeyboardEvent(type, { key: " ", code: "Space", bubbles: true, cancelable: true }));
  }
  return true`);

export const pane = (d) => d.eval(`const $ = (id) => document.getElementById(id);
  const view = RoveAnalysisControl.view();
  return {
    state: $("engine-state").textContent, name: $("engine-active-name").textContent,
    notice: $("engine-notice").hidden ? null : $("engine-notice-title").textContent,
    status: $("analysis-status").textContent, error: $("engine-error-box").hidden ? null : $("engine-error-box").textContent,
    live: $("analyze-live").textContent, liveEnabled: !$("analyze-live").disabled, all: $("analyze-all").textContent,
    connect: !$("engine-connect").disabled, disconnect: !$("engine-disconnect").disabled,
    indexes: [...view.results.keys()], analyzing: view.analyzing, progress: view.progress,
  }`);

/** Waits until the pane's state satisfies `check` (a function body over `p`), else fails with the state. */
export async function until(d, check, timeout = 30000) {
  // While the page (re)loads, its globals are not there yet: that is "not yet", not a failure.
  const ok = await waitFor(d, `if (typeof RoveAnalysisControl === "undefined") return false;
    const p = await (async () => { ${PANE_BODY} })(); return (${check})(p)`, timeout);
  if (!ok) throw new Error(`timed out waiting for ${check}: ${JSON.stringify(await pane(d))}`);
}

const PANE_BODY = `const $ = (id) => document.getElementById(id);
  const view = RoveAnalysisControl.view();
  return { state: $("engine-state").textContent, status: $("analysis-status").textContent,
    error: $("engine-error-box").hidden ? null : $("engine-error-box").textContent,
    indexes: [...view.results.keys()], analyzing: view.analyzing, progress: view.progress, view };`;

export const loadRecord = (d, sgf, move = 0) =>
  d.eval(`return await Vennor.loadSgf(${JSON.stringify(sgf)}, "analysis.sgf", ${move})`);

/**
 * Waits for the host's answer about a shipped engine, so that it cannot land in the middle of the
 * test's own edits of the engine form.
 */
export async function shippedChecked(d) {
  const ok = await waitFor(d, `return document.getElementById("pane-analysis")?.dataset.enginesChecked === "true"`, 20000);
  if (!ok) throw new Error("the shipped engine was never checked");
}
