// The saved list of engine registrations, without the DOM: reading it back from storage, ids,
// the order moves, the shipped engine's entry and the registration read from the form's texts.
import { parse } from "./engine-args.js";

export const BUNDLED_ID = "bundled-eigen";
export const BUNDLED_NAME = "KataGo Eigen（CPU）";
const FORMER_BUNDLED_NAME = "KataGo Eigen（CPU・標準）";

/** Trimmed, with a leading and a trailing double quote removed (a path pasted with its quotes). */
export function cleanPath(text) {
  let value = String(text ?? "").trim();
  if (value.startsWith('"')) value = value.slice(1);
  if (value.endsWith('"')) value = value.slice(0, -1);
  return value.trim();
}

/** The registration described by the form's texts; throws the parser's message for bad arguments. */
export function registration({ kind, exe, model, config, workdir, extraArgs }) {
  return {
    kind: kind || "katago",
    exe: cleanPath(exe),
    model: cleanPath(model),
    config: cleanPath(config),
    workdir: cleanPath(workdir),
    extraArgs: parse(extraArgs),
  };
}

/** The stored list (JSON text or null) → the entries that survive, in order. */
export function loadProfiles(text) {
  let data;
  try {
    data = JSON.parse(text ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(data)) return [];
  const out = [];
  for (const item of data) {
    if (!item || typeof item !== "object" || Array.isArray(item)) continue;
    if (item.kind !== undefined && item.kind !== "katago") continue;
    if (typeof item.id !== "string" || typeof item.name !== "string") continue;
    if (![item.exe, item.model, item.config].every((v) => typeof v === "string")) continue;
    const entry = {
      id: item.id,
      name: item.name,
      kind: "katago",
      exe: item.exe,
      model: item.model,
      config: item.config,
      workdir: typeof item.workdir === "string" ? item.workdir : "",
      extraArgs: Array.isArray(item.extraArgs) ? item.extraArgs.map(String) : [],
    };
    if (item.userEdited === true) entry.userEdited = true;
    if (entry.id === BUNDLED_ID && entry.name === FORMER_BUNDLED_NAME) entry.name = BUNDLED_NAME;
    out.push(entry);
  }
  return out;
}

/** "rove-" + the time in base 36 + "-" + eight random base-36 characters. */
export function newId(now = Date.now(), random = Math.random) {
  let tail = "";
  for (let i = 0; i < 8; i += 1) tail += Math.floor(random() * 36).toString(36);
  return `rove-${now.toString(36)}-${tail}`;
}

/**
 * Moves entry `from` onto the place of entry `to`: it is taken out and put at `to`'s former index,
 * so moving up lands just before the target and moving down just after it.
 */
export function moveEntry(list, from, to) {
  const out = list.slice();
  if (from === to || !out[from] || !out[to]) return out;
  const [entry] = out.splice(from, 1);
  out.splice(to, 0, entry);
  return out;
}

/**
 * Folds the host's "defaults" reply into the list: the shipped entry goes first when absent and not
 * hidden by the user; an entry the user never saved gets the reply's name and paths.
 * Returns {list, entry} where entry is the shipped registration or null (no executable named).
 */
export function mergeBundled(list, reply, hidden) {
  if (!reply || typeof reply.exe !== "string" || !reply.exe) return { list, entry: null };
  const entry = {
    id: BUNDLED_ID,
    name: typeof reply.name === "string" && reply.name ? reply.name : BUNDLED_NAME,
    kind: "katago",
    exe: reply.exe,
    model: typeof reply.model === "string" ? reply.model : "",
    config: typeof reply.config === "string" ? reply.config : "",
    workdir: "",
    extraArgs: [],
  };
  const at = list.findIndex((e) => e.id === BUNDLED_ID);
  if (at < 0) return { list: hidden ? list : [entry, ...list], entry };
  if (list[at].userEdited) return { list, entry };
  const out = list.slice();
  out[at] = { ...list[at], name: entry.name, exe: entry.exe, model: entry.model, config: entry.config };
  return { list: out, entry };
}

/** An earlier shipped setup: engines/eigen/katago(.exe) together with analysis_example.cfg. */
export function olderBundledSetup(exe, config) {
  const e = String(exe ?? "").replace(/\\/g, "/").toLowerCase();
  const c = String(config ?? "").replace(/\\/g, "/").toLowerCase();
  return /(^|\/)engines\/eigen\/katago(\.exe)?$/.test(e) && (c === "analysis_example.cfg" || c.endsWith("/analysis_example.cfg"));
}
