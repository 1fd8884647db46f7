// The recovery copy: one record kept in local storage for this origin, written automatically after
// changes and on demand, restored with every check, and protected from being overwritten when another
// window or an earlier run wrote it.
import { S, el } from "./state.js";
import { snapshot, restoreState, validate } from "./session.js";
import { resetHistory, canLeave, hasDraft } from "./history.js";
import { infoInputs } from "./text-fields.js";
import { refresh } from "./refresh.js";
import { serialized } from "./record-text.js";
import { dispatchReplaced } from "./record-edits.js";
import { RoveDialogs } from "./dialogs.js";
import { RECOVERY_KEY, readRecovery, recoveryText, japaneseDateTime, japaneseTime } from "./record-rules.js";
import { messageOf } from "../core/errors.js";

const AUTO_DELAY_MS = 700;

const R = {
  raw: null,        // the stored text this window last wrote or read
  pending: false,   // a stored copy this window has neither restored nor replaced
  timer: null,
  signature: null,  // the state last considered for an automatic save
  ready: false,     // armed
};


function status(text) {
  const line = el("recovery-status");
  if (line) line.textContent = text;
}

function autoTicked() {
  return el("recovery-auto")?.checked !== false;
}

function storage() {
  return globalThis.localStorage;
}

export function stopRecoveryTimer() {
  if (R.timer !== null) clearTimeout(R.timer);
  R.timer = null;
}

function fieldTexts() {
  return {
    input: el("sgf")?.value ?? "",
    comment: el("comment-edit")?.value ?? "",
    info: infoInputs().map((input) => [input.dataset.infoProp, input.value]),
  };
}

function signature() {
  const { input, comment, info } = fieldTexts();
  // The written record stands in for the saving form: both change together.
  const record = S.lastWritten ?? serialized();
  return `${record}\n${input}\n${comment}\n${JSON.stringify(info.map(([, text]) => text))}`;
}

function markPending(text) {
  R.pending = true;
  status(text);
}

function writeCopy() {
  try {
    const text = recoveryText({ version: 1, time: Date.now(), snapshot: snapshot(), editing: S.editing, ...fieldTexts() });
    storage().setItem(RECOVERY_KEY, text);
    R.raw = text;
    R.pending = false;
    status(`端末内に一時保存しました（${japaneseTime(Date.now())}）`);
    return true;
  } catch (error) {
    status(`一時保存できません。棋譜をファイルに保存してください：${messageOf(error)}`);
    return false;
  }
}

/**
 * Writes the recovery copy. A copy that another window or an earlier run wrote is never replaced
 * silently: a manual save asks first, an automatic one stops and marks it pending.
 */
export function saveRecovery(manual = false) {
  if (S.insertion || S.scoring) return false;
  let stored;
  try {
    stored = storage().getItem(RECOVERY_KEY);
  } catch (error) {
    status(`一時保存できません。棋譜をファイルに保存してください：${messageOf(error)}`);
    return false;
  }
  if (R.pending || stored !== R.raw) {
    const refuse = () => {
      markPending("前回または別の画面の一時保存があります。「復元」か「今すぐ保存」を選んでください。");
      return false;
    };
    if (!manual) return refuse();
    return RoveDialogs.confirm("端末内にある一時保存を、現在の棋譜で置き換えますか？").then((ok) => {
      if (!ok) return refuse();
      if (S.insertion || S.scoring) return false;
      return writeCopy();
    });
  }
  return writeCopy();
}

function worthSaving() {
  return S.dirty || hasDraft() || (el("sgf")?.value ?? "").trim() !== "";
}

/** Arms the automatic save 700 ms after the last change of the record or of a text field. */
export function scheduleRecovery() {
  if (!R.ready || S.insertion || S.scoring) return;
  const now = signature();
  if (now === R.signature) return;
  R.signature = now;
  stopRecoveryTimer();
  R.timer = setTimeout(() => {
    R.timer = null;
    if (R.ready && autoTicked() && !R.pending && worthSaving()) saveRecovery(false);
  }, AUTO_DELAY_MS);
}

function putBackFields(copy) {
  const box = el("sgf");
  if (box && typeof copy.input === "string") box.value = copy.input;
  const comment = el("comment-edit");
  if (comment && typeof copy.comment === "string") comment.value = copy.comment;
  const inputs = infoInputs();
  for (const [key, text] of copy.info) {
    const input = inputs.find((node) => node.dataset.infoProp === key);
    if (input) input.value = text;
  }
}

export async function restoreRecovery() {
  if (S.insertion) return false;
  const leave = canLeave();
  if (leave !== true && !(await leave)) return false;
  if (S.insertion || S.scoring) return false;
  let text;
  try {
    text = storage().getItem(RECOVERY_KEY);
  } catch (error) {
    status(`復元できません：${messageOf(error)}`);
    return false;
  }
  if (text === null) {
    status("一時保存はありません。");
    return false;
  }
  let copy;
  try {
    ({ copy } = readRecovery(text, validate));
  } catch (error) {
    status(`復元できません：${messageOf(error)}`);
    return false;
  }
  const when = japaneseDateTime(copy.time);
  if (!(await RoveDialogs.confirm(`${when} の一時保存を復元しますか？現在の棋譜を置き換えます。`))) return false;
  if (S.insertion || S.scoring) return false;
  stopRecoveryTimer();
  R.ready = false;
  try {
    resetHistory();
    restoreState(copy.snapshot);
    S.editing = copy.editing !== false;
    S.dirty = true;
    const selector = el("size");
    if (selector) selector.value = String(S.size);
    dispatchReplaced();
    refresh();
    putBackFields(copy);
    R.raw = text;
    R.pending = false;
    status("一時保存を復元しました。");
    return true;
  } catch (error) {
    status(`復元できません：${messageOf(error)}`);
    return false;
  } finally {
    R.signature = null;
    R.ready = true;
    scheduleRecovery();
  }
}

export async function deleteRecovery() {
  if (!(await RoveDialogs.confirm("この端末の一時保存を削除しますか？表示中の棋譜は残ります。"))) return false;
  try {
    storage().removeItem(RECOVERY_KEY);
  } catch (error) {
    status(`一時保存を削除できません：${messageOf(error)}`);
    return false;
  }
  R.raw = null;
  R.pending = false;
  status("端末内の一時保存を削除しました。");
  return true;
}

function readAtStart() {
  try {
    const stored = storage().getItem(RECOVERY_KEY);
    R.raw = stored;
    if (stored !== null) markPending("前回の一時保存があります。「復元」で読み込めます。");
  } catch {
    status("このブラウザーでは一時保存を利用できません。");
    const auto = el("recovery-auto");
    if (auto) auto.checked = false;
  }
}

/** Start-up's last step: the present state is the baseline, so an untouched start is never stored. */
export function armRecovery() {
  R.signature = signature();
  R.ready = true;
}

export function wireRecovery() {
  readAtStart();
  el("recovery-save")?.addEventListener("click", () => saveRecovery(true));
  el("recovery-restore")?.addEventListener("click", () => restoreRecovery());
  el("recovery-delete")?.addEventListener("click", () => deleteRecovery());
  el("recovery-auto")?.addEventListener("change", (event) => {
    stopRecoveryTimer();
    if (event.target.checked) {
      R.signature = null;
      scheduleRecovery();
    }
  });
  const typed = () => scheduleRecovery();
  el("comment-edit")?.addEventListener("input", typed);
  for (const input of infoInputs()) input.addEventListener("input", typed);
  window.addEventListener("storage", (event) => {
    if (event.key !== RECOVERY_KEY && event.key !== null) return;
    stopRecoveryTimer();
    markPending("別の画面で一時保存が変更されました。復元または保存の前に確認してください。");
  });
  window.addEventListener("pagehide", () => {
    stopRecoveryTimer();
    if (R.ready && autoTicked() && !R.pending && S.dirty) saveRecovery(false);
  });
}

/** For tests and the status display. */
export function recoveryState() {
  return { pending: R.pending, ready: R.ready, scheduled: R.timer !== null };
}
