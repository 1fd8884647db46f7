// The image import dialog's range and game facts: the range selectors of a board size, the range
// they select, the komi and side to move that follow from the handicap and the range, and the
// checks of the number fields. `$` is the dialog's named parts.
import { COLUMNS } from "./review.js";

/** Fills the four range selectors for a board of `size` lines (the whole board selected). */
export function fillRangeOf($, size) {
  const fill = (element, labels, value) => {
    // A reset at every record opened keeps the options when the size is unchanged.
    const options = element.options;
    const same = options.length === labels.length && labels.every((label, i) => options[i].text === label);
    if (!same) element.replaceChildren(...labels.map((label, i) => new Option(label, String(i))));
    element.value = String(value);
  };
  const columns = Array.from({ length: size }, (_, i) => COLUMNS[i]);
  const rows = Array.from({ length: size }, (_, i) => String(size - i));
  fill($.left, columns, 0);
  fill($.right, columns, size - 1);
  fill($.top, rows, 0);
  fill($.bottom, rows, size - 1);
}

/** The selected range, or null when it is not at least 2 × 2. */
export function rangeOf($) {
  const size = Number($.size.value);
  const left = Number($.left.value), right = Number($.right.value);
  const top = Number($.top.value), bottom = Number($.bottom.value);
  if (!(right > left) || !(bottom > top)) return null;
  return { size, left, top, cols: right - left + 1, rows: bottom - top + 1 };
}

/** Komi and the side to move from the handicap and whether the range is the whole 19-line board. */
export function applyDefaultsOf($) {
  const h = Number($.handicap.value);
  const r = rangeOf($);
  const full19 = r && r.size === 19 && r.cols === 19 && r.rows === 19;
  if (h >= 1) {
    $.komi.value = "0.5";
    $.turn.value = "W";
  } else {
    $.komi.value = full19 ? "6.5" : "0";
    $.turn.value = "B";
  }
}

/** Adds `delta` to the komi field (an empty or invalid field counts as 0), within −100 … 100. */
export function stepKomi(field, delta) {
  const current = Number(field.value);
  const base = field.value.trim() !== "" && Number.isFinite(current) ? current : 0;
  field.value = String(Math.min(100, Math.max(-100, base + delta)));
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

/** A field's integer or half-step value inside [min, max], or null. */
export function fieldValue(element, min, max, step) {
  const text = String(element.value).trim();
  if (text === "") return null;
  const n = Number(text);
  if (!Number.isFinite(n) || n < min || n > max || !Number.isInteger(n / step)) return null;
  return n;
}
