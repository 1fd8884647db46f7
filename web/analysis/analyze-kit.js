// The record side of `zelvo analyze` (many records analysed without the window): a record file read
// by the editor's own readers, its whole main line planned and asked as one analysis-engine query,
// the finished turns kept as result items, and the archive written in the window's format. The
// host runs this module in a JavaScript engine of its own and does the files, the engine process
// and the terminal. No DOM access.
import { GoImport } from "../formats/import.js";
import { validate, currentKomi } from "../editor/session.js";
import { checkFileName, checkFileSize, checkSavedForm, serializedText } from "../editor/record-rules.js";
import { effectiveRules } from "./keys.js";
import { plan } from "./plan.js";
import { normalizedResult, worstMoves } from "./results.js";
import { readArchive } from "./archive.js";
import { archiveText } from "./archive-write.js";
import { wholeLineQuery } from "./engine-run.js";

export const MSG_ARCHIVE_RECORD_CHANGED = "棋譜が変わったため解析し直します。";
export const MSG_ARCHIVE_SETTINGS_CHANGED = "解析条件が違うため解析し直します。";
export const MSG_ARCHIVE_UNREADABLE = "既存の解析ファイルを読めないため解析し直します：";

const messageOf = (e) => (e instanceof Error ? e.message : String(e));

/**
 * The snapshot of a record file's main line, as the window's editor would report it right after
 * opening the file: the record written with its effective komi, the path of first children to the
 * end. Throws the reader's message.
 */
export function recordSnapshot(bytes, name) {
  checkFileName(name);
  checkFileSize(bytes.length);
  const text = GoImport.decode(bytes, name, "auto");
  const { root, size } = GoImport.parse(text, name);
  validate(root, size);
  const komi = currentKomi(root);
  checkSavedForm(root, komi);
  const path = [];
  for (let node = root; node.children.length > 0; node = node.children[0]) path.push(0);
  const ru = root.props.RU;
  return {
    snapshot: { sgf: serializedText(root, komi), size, komi, index: path.length, path, geometry: null },
    recordRules: effectiveRules(Array.isArray(ru) ? String(ru[0] ?? "") : ""),
  };
}

/** The timing member of an archive for these settings, as the window writes it. */
function timingOf({ visits, seconds, pvLength }) {
  return visits ? { mode: "visits", visits, pvLength } : { mode: "seconds", seconds, pvLength };
}

const sameTiming = (a, b) =>
  a !== null && typeof a === "object" && a.mode === b.mode && a.pvLength === b.pvLength &&
  (b.mode === "visits" ? a.visits === b.visits : a.seconds === b.seconds);

/** What an existing archive holds for this snapshot and these settings: its results, or why none. */
function earlier(archive, snapshot, rules, timing) {
  if (typeof archive !== "string") return { kept: [], note: "" };
  let read;
  try {
    read = readArchive(archive);
  } catch (e) {
    return { kept: [], note: MSG_ARCHIVE_UNREADABLE + messageOf(e) };
  }
  const saved = read.snapshot;
  if (saved.sgf !== snapshot.sgf || saved.komi !== snapshot.komi ||
      JSON.stringify(saved.path) !== JSON.stringify(snapshot.path)) {
    return { kept: [], note: MSG_ARCHIVE_RECORD_CHANGED };
  }
  if (read.rules !== rules || (read.region ?? null) !== null || !sameTiming(read.timing, timing)) {
    return { kept: [], note: MSG_ARCHIVE_SETTINGS_CHANGED };
  }
  return { kept: read.results, note: "", context: read };
}

/**
 * One record of a run. `options`: {rules ("" for the record's own, else "japanese" or "chinese"),
 * visits or seconds, pvLength, id (the query's id), engine (the engine's meta, or null), archive
 * (the text of the archive already beside the record, or null)}. Throws the reader's or the plan's
 * message. The answer:
 *   total, done        planned positions, and those already analysed (kept from the archive)
 *   note               why an existing archive was not used, or ""
 *   query              the analysis-engine query for the missing positions (null when none)
 *   take(line)         one answer line of the engine for this query (parsed JSON):
 *                      {kind: "result", visits} | {kind: "empty"} | {kind: "error", text} |
 *                      {kind: "warning", text} | {kind: "ignored"}
 *   archive()          the archive's text with every result so far
 *   worst(count)       the worst moves by win-rate loss: {B: [...], W: [...]}, `count` of each side
 */
export function openGame(bytes, name, options) {
  const { snapshot, recordRules } = recordSnapshot(bytes, name);
  const rules = options.rules || recordRules || "japanese";
  const visits = options.visits ?? null;
  const seconds = visits ? null : options.seconds;
  const pvLength = options.pvLength ?? 20;
  const planned = plan(snapshot, rules, visits ?? { seconds, infinite: false, pvLength, region: null }, true);
  if (visits) for (const p of planned) p.request.analysisPVLen = pvLength;
  const timing = timingOf({ visits, seconds, pvLength });
  const { kept, note, context: saved } = earlier(options.archive ?? null, snapshot, rules, timing);
  const items = new Map(kept.map((item) => [item.index, item]));
  const missing = planned.filter((p) => !items.has(p.index));
  const now = new Date().toISOString();
  const context = {
    snapshot,
    rules,
    region: null,
    engine: saved ? saved.engine ?? null : options.engine ?? null,
    created: saved && typeof saved.created === "string" ? saved.created : now,
    analysisRun: saved?.analysisRun ?? { scope: "all", seconds, infinite: false, pvLength, started: now },
    timing,
  };
  if (!saved && visits) context.analysisRun.visits = visits;
  const built = missing.length ? wholeLineQuery(missing, { id: options.id, seconds, visits, pvLength }) : null;
  const open = new Set(built ? built.steps.keys() : []);

  function take(line) {
    if (line.id !== options.id) return { kind: "ignored" };
    if (typeof line.error === "string") return { kind: "error", text: line.error };
    if (typeof line.warning === "string") return { kind: "warning", text: line.warning };
    const step = built?.steps.get(line.turnNumber);
    if (!step || !open.has(line.turnNumber) || line.isDuringSearch === true) return { kind: "ignored" };
    open.delete(line.turnNumber);
    if (line.noResults === true || !line.rootInfo) return { kind: "empty" };
    const item = {
      index: step.index, move: step.move, turn: step.turn, reset: step.reset,
      result: normalizedResult(line, snapshot.size), queryId: line.id, seconds, time: new Date().toISOString(),
    };
    if (visits) item.visits = visits;
    items.set(step.index, item);
    return { kind: "result", visits: line.rootInfo.visits };
  }

  function worst(count) {
    const rows = worstMoves(snapshot, items, "winrate");
    return { B: rows.filter((r) => r.color === "B").slice(0, count), W: rows.filter((r) => r.color === "W").slice(0, count) };
  }

  return {
    total: planned.length,
    get done() {
      return items.size;
    },
    note,
    query: built ? built.query : null,
    take,
    archive: () => archiveText(context, items.values()),
    worst,
    useEngine(meta) {
      if (!saved) context.engine = meta ?? null;
    },
  };
}

// The host's one entry: commands with JSON text in and out, so that the program only passes texts
// (and a record's bytes). Games stay here between calls, under the number `open` answers.
const games = new Map();
let lastHandle = 0;

/**
 * `command` with its JSON argument text (and, for "open", the record's bytes):
 *   open {name, options} → {ok: true, handle, total, done, note, query} or {ok: false, message}
 *   take {handle, line}  → what `take` answers
 *   archive {handle}     → the archive's text
 *   worst {handle, count} → the worst moves of each side
 *   engine {handle, engine} → null; the engine's meta for a new archive
 *   close {handle}       → null
 */
export function hostCall(command, argumentText, bytes) {
  const arg = JSON.parse(argumentText);
  const game = games.get(arg.handle);
  switch (command) {
    case "open":
      try {
        const opened = openGame(bytes, arg.name, arg.options);
        games.set(++lastHandle, opened);
        const { total, done, note, query } = opened;
        return JSON.stringify({ ok: true, handle: lastHandle, total, done, note, query });
      } catch (e) {
        return JSON.stringify({ ok: false, message: messageOf(e) });
      }
    case "take":
      return JSON.stringify(game.take(arg.line));
    case "archive":
      return game.archive();
    case "worst":
      return JSON.stringify(game.worst(arg.count));
    case "engine":
      game.useEngine(arg.engine);
      return "null";
    case "close":
      games.delete(arg.handle);
      return "null";
    default:
      throw new Error("unknown command " + command);
  }
}
