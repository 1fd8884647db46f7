// Saving the stored results as an analysis archive and opening one again with its record.
import { loadArchive } from "./archive-load.js";
import { archiveText as writeArchive } from "./archive-write.js";
import { save as saveFile } from "../formats/save.js";
import { $, S, analyzing, emit, links, messageOf } from "./control-state.js";
import { render, showStatus } from "./control-ui.js";
import { factsOf } from "./control-context.js";
import { hasResults, lineResults, loadResults } from "./control-results.js";

export const ARCHIVE_NAME = "棋譜解析.rove-analysis.json";
export const ARCHIVE_LIMIT = 32 * 1024 * 1024;

/** The archive of the stored results, as written. */
export function archiveText() {
  return writeArchive(S.context, lineResults(S.context.snapshot).values());
}

export async function saveArchive() {
  if (!S.context || lineResults(S.context.snapshot).size === 0 || S.pendingCalls > 0) return;
  S.pendingCalls += 1;
  render();
  try {
    const saved = await saveFile(new Blob([archiveText()], { type: "application/json" }), ARCHIVE_NAME);
    if (saved) {
      S.unsaved = false;
      showStatus("解析を保存しました。");
    }
  } catch (e) {
    showStatus("保存できません：" + messageOf(e), true);
  } finally {
    S.pendingCalls -= 1;
    render();
  }
}

/** The file's archive, read and checked off the page's thread. */
async function readArchive(file) {
  if (file.size > ARCHIVE_LIMIT) throw new Error("解析ファイルは32MB以内です。");
  return loadArchive(file);
}

/** Opens an archive file: its record at the saved line and position, and its results. */
export async function openArchive(file) {
  if (!file || analyzing() || S.pendingCalls > 0) return false;
  S.pendingCalls += 1;
  render();
  try {
    const archive = await readArchive(file);
    if (S.unsaved && hasResults()) {
      const ok = await links.dialogs.confirm("保存していない解析結果を置き換えますか？",
        { title: "保存済み解析を開く", accept: "置き換える" });
      if (!ok) return false;
    }
    const opened = await links.editor.loadAnalysisSnapshot(archive.snapshot);
    if (!opened) return false;
    S.progress = null;
    S.stopping = null;
    const region = Array.isArray(archive.region) ? archive.region : null;
    $("analysis-region").checked = region !== null;
    $("analysis-rules").value = archive.rules;
    const snapshot = links.editor.peekAnalysisSnapshot();
    // The record's own rules must not switch the selector away from the archive's.
    S.lastRules = factsOf(snapshot).ruText;
    S.context = {
      snapshot,
      rules: archive.rules,
      region,
      engine: archive.engine ?? null,
      created: typeof archive.created === "string" ? archive.created : new Date().toISOString(),
      analysisRun: archive.analysisRun ?? null,
      timing: archive.timing ?? null,
    };
    loadResults(snapshot, archive.results);
    S.unsaved = false;
    showStatus(`保存済み解析を読み込みました。${archive.results.length}局面。グラフから局面を選べます。`);
    emit("context");
    emit("result");
    return true;
  } catch (e) {
    showStatus("読み込めません：" + messageOf(e), true);
    return false;
  } finally {
    S.pendingCalls -= 1;
    render();
  }
}
