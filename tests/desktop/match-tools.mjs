// Helpers of the match tests in the real window: registrations of the test engine, loading a record,
// clicking the board and the pane, waiting for the match, and the engine processes of a window.
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { TEST_ENGINE, waitFor } from "./host-tools.mjs";

/** A registration of the test engine (a model file is made for it) with test-engine options. */
export function testRegistration(name, mode = "") {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-match-"));
  const model = path.join(dir, "model.bin.gz");
  fs.writeFileSync(model, "model");
  return {
    name, kind: "katago", exe: TEST_ENGINE, model, config: "", workdir: "",
    extraArgs: mode ? ["-test-mode", mode] : [],
  };
}

/**
 * Offers registrations as the analysis controller does: `current` is the engine form's, `saved`
 * the saved list. The engine requests still go to the host directly.
 */
export function offer(d, current, saved = []) {
  return d.eval(`const { connectMatch } = await import("/match/pane.js");
    connectMatch({ analysis: { ...RoveAnalysisControl, config: () => (${JSON.stringify(current)}),
      profiles: () => ${JSON.stringify(saved)} } });
    window.dispatchEvent(new Event("rove-engine-profiles"));
    return true`);
}

/** Replaces the open record with `sgf` in edit mode, as a load would. */
export function loadRecord(d, sgf) {
  return d.eval(`
    const { S } = await import("/editor/state.js");
    const { rebuild } = await import("/editor/session.js");
    const { refresh } = await import("/editor/refresh.js");
    const { resetHistory } = await import("/editor/history.js");
    const { root, size } = GoSgf.parse(${JSON.stringify(sgf)});
    Object.assign(S, { root, size, choices: new WeakMap(), index: 0, editing: true, dirty: false });
    resetHistory();
    rebuild();
    refresh();
    window.dispatchEvent(new Event("rove-record-replaced"));
    document.getElementById("tab-match").click();
    return true`);
}

/** Sets the match form: [element id, value] pairs (selects and inputs), then fires their events. */
export function form(d, fields) {
  return d.eval(`for (const [id, value] of ${JSON.stringify(fields)}) {
      const node = document.getElementById(id);
      if (node.type === "checkbox") node.checked = value; else node.value = value;
      node.dispatchEvent(new Event("change", { bubbles: true }));
    }
    return true`);
}

/** Clicks an element of the page with the X pointer (a real click through the window). */
export async function clickElement(d, selector) {
  const at = await d.eval(`const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return [Math.round(screenX + r.left + r.width / 2), Math.round(screenY + r.top + r.height / 2)];`);
  execFileSync("xdotool", ["mousemove", String(at[0]), String(at[1]), "click", "1"], { env: d.xvfb.env });
}

/** Clicks the board's intersection at column x, row y (from the top left of the record). */
export async function clickPoint(d, x, y) {
  const at = await d.eval(`
    const c = document.getElementById("board");
    const r = c.getBoundingClientRect();
    const snap = Vennor.peekAnalysisSnapshot();
    const g = snap.geometry;
    const k = r.width / g.extent;
    const p = Vennor.displayPoint(${y} * snap.size + ${x});
    return [Math.round(screenX + r.left + (g.start + (p % snap.size) * g.gap) * k),
      Math.round(screenY + r.top + (g.start + Math.floor(p / snap.size) * g.gap) * k)];`);
  execFileSync("xdotool", ["mousemove", String(at[0]), String(at[1]), "click", "1"], { env: d.xvfb.env });
}

/** The match as the page shows it. */
export const MATCH = `const $ = (id) => document.getElementById(id);
  return { phase: RoveMatch.phase, locked: RoveMatch.locked, status: $("match-status").textContent,
    error: $("match-status").classList.contains("error"), score: !$("match-score").hidden,
    moves: Vennor.peekAnalysisSnapshot().index, record: $("match-record").value, log: $("match-log").value,
    evaluation: $("match-evaluation").textContent, clock: $("match-clock").hidden ? "" : $("match-clock").textContent,
    sgf: Vennor.peekAnalysisSnapshot().sgf };`;

/** Waits until the match is in `phase` (or `condition`, a script expression, holds). */
export async function waitPhase(d, phase, timeout = 60000, condition = "true") {
  const ok = await waitFor(d, `return RoveMatch.phase === ${JSON.stringify(phase)} && (${condition})`, timeout);
  const state = await d.eval(MATCH);
  if (!ok) throw new Error(`the match did not reach ${phase}: ${JSON.stringify({ ...state, sgf: undefined })}`);
  return state;
}

/** Process ids of the test engines started by the window's process. */
export function enginePids(d) {
  const out = [];
  for (const entry of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      const cmd = fs.readFileSync(`/proc/${entry}/cmdline`, "utf8");
      if (ppid === d.proc.pid && cmd.includes("zelvo-test-engine")) out.push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  return out;
}

/** Whether process `pid` still runs (a zombie waiting for its parent does not). */
export function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, "utf8");
    return stat.slice(stat.lastIndexOf(")") + 2)[0] !== "Z";
  } catch {
    return false;
  }
}

/** Lets the web view paint before the X screen is read. */
export function settle(d) {
  return d.eval(`for (let i = 0; i < 6; i++) await new Promise((r) => requestAnimationFrame(r));
    await new Promise((r) => setTimeout(r, 300));
    return true;`);
}
