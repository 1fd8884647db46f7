// Checks and text forms used by loading, saving and the recovery copy. No DOM access.
import { GoSgf } from "../core/sgf.js";
import { rotated } from "../formats/record-export.js";

export const MAX_FILE_BYTES = 2 * 1024 * 1024;
export const MAX_RECOVERY_CHARS = 4 * 1024 * 1024;
export const RECOVERY_KEY = "rove-standalone-recovery-v1";
export const PASTE_NAME = "貼り付けた棋譜.sgf";

const RECORD_NAME = /\.(sgf|ngf|ugf|ugi|gib|mgt)$/i;

export const MSG_FILE_TYPE = "対応形式はSGF・NGF・UGF・UGI・GIB・MGTです";
export const MSG_FILE_SIZE = "棋譜ファイルは2MB以内にしてください";
export const MSG_PASTE_SIZE = "棋譜は2MB以内にしてください";
export const MSG_BAD_RECOVERY = "保存データが不正です";
export const MSG_RECOVERY_SIZE = "盤の大きさが一致しません";
export const MSG_RECOVERY_LIMIT = "一時保存の上限を超えています";
export const MAX_SAVED_CHARS = 2097152;
export const MSG_SAVED_SIZE = "保存するSGFが上限の2MB（2,097,152文字）を超えます";

/** Throws the user-facing message unless `name` ends in a record extension. */
export function checkFileName(name) {
  if (!RECORD_NAME.test(String(name ?? ""))) throw new Error(MSG_FILE_TYPE);
}

/** Throws the user-facing message when a file is larger than 2 MiB (or its size is unknown). */
export function checkFileSize(bytes) {
  if (!Number.isFinite(bytes) || bytes < 0 || bytes > MAX_FILE_BYTES) throw new Error(MSG_FILE_SIZE);
}

/** Bytes of `text` in UTF-8, without building the encoded copy. */
export function utf8Length(text) {
  let bytes = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) bytes += 1;
    else if (c < 0x800) bytes += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      const d = text.charCodeAt(i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        bytes += 4;
        i++;
      } else bytes += 3;
    } else bytes += 3;
  }
  return bytes;
}

export function checkPasteSize(text) {
  if (utf8Length(String(text ?? "")) > MAX_FILE_BYTES) throw new Error(MSG_PASTE_SIZE);
}

/** The name offered when saving a record loaded from `name`: its record extension becomes ".sgf". */
export function saveName(name) {
  return String(name ?? "").replace(RECORD_NAME, "") + ".sgf";
}

/** The record written with CA "UTF-8" and KM `komi`; the root is left exactly as it was. */
export function serializedText(root, komi) {
  const props = root.props;
  const kept = ["CA", "KM"].map((key) => [key, Object.hasOwn(props, key), props[key]]);
  props.CA = ["UTF-8"];
  props.KM = [String(komi)];
  try {
    return GoSgf.write(root);
  } finally {
    for (const [key, had, value] of kept) {
      if (had) props[key] = value;
      else delete props[key];
    }
  }
}

/**
 * Throws the user-facing message when the record's saved form is longer than a record may be when
 * it is read again, so that no work is done on a record that could not be saved. Answers that form.
 */
export function checkSavedForm(root, komi) {
  const text = serializedText(root, komi);
  if (text.length > MAX_SAVED_CHARS) throw new Error(MSG_SAVED_SIZE);
  return text;
}

/** The saved form of a serialized record: every point turned and mirrored as the board is shown. */
export function exportText(serialized, size, turns = 0, mirror = false) {
  return GoSgf.write(rotated(GoSgf.parse(serialized).root, size, turns, mirror));
}

const isCount = (value) => Number.isInteger(value) && value >= 0;
const isPair = (value, test) => Array.isArray(value) && value.length === 2 && value.every(test);

/**
 * Reads a stored recovery text. Throws "保存データが不正です" for a malformed copy, the reader's or
 * `validate`'s message for a record that cannot be opened, and "盤の大きさが一致しません" when the
 * record's size disagrees with the snapshot. Answers the copy and the parsed record.
 */
export function readRecovery(text, validate) {
  let copy;
  try {
    copy = JSON.parse(text);
  } catch {
    throw new Error(MSG_BAD_RECOVERY);
  }
  const snap = copy?.snapshot;
  const wellFormed = copy && typeof copy === "object" && copy.version === 1 && snap && typeof snap === "object" &&
    typeof snap.name === "string" && typeof snap.sgf === "string" && isCount(snap.index) &&
    Array.isArray(snap.selected) && snap.selected.every((pair) => isPair(pair, isCount)) &&
    Array.isArray(copy.info) && copy.info.every((pair) => isPair(pair, (v) => typeof v === "string"));
  if (!wellFormed) throw new Error(MSG_BAD_RECOVERY);
  const parsed = GoSgf.parse(snap.sgf);
  validate(parsed.root, parsed.size);
  if (parsed.size !== snap.size) throw new Error(MSG_RECOVERY_SIZE);
  return { copy, parsed };
}

/** Builds the stored text; throws when it is longer than the store accepts. */
export function recoveryText(copy) {
  const text = JSON.stringify(copy);
  if (text.length > MAX_RECOVERY_CHARS) throw new Error(MSG_RECOVERY_LIMIT);
  return text;
}

const pad = (n) => String(n).padStart(2, "0");

/** "2026年12月15日 14:05:09" in local time. */
export function japaneseDateTime(ms) {
  const d = new Date(ms);
  if (Number.isNaN(d.getTime())) return "日時不明";
  return `${d.getFullYear()}年${d.getMonth() + 1}月${d.getDate()}日 ${japaneseTime(ms)}`;
}

/** "14:05:09" in local time. */
export function japaneseTime(ms) {
  const d = new Date(ms);
  return `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}
