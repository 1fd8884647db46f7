// Page helpers for the editor's browser tests.
import assert from "node:assert/strict";

/** Replaces the open record with an SGF text through the editor's own modules (as a load would). */
export async function loadRecord(page, text, { editing = false, index = 0 } = {}) {
  await page.evaluate(async ([text, editing, index]) => {
    const { S } = await import("/editor/state.js");
    const { rebuild } = await import("/editor/session.js");
    const { refresh } = await import("/editor/refresh.js");
    const { resetHistory } = await import("/editor/history.js");
    const { root, size } = GoSgf.parse(text);
    Object.assign(S, { root, size, choices: new WeakMap(), index, editing, dirty: false });
    resetHistory();
    rebuild();
    refresh();
  }, [text, editing, index]);
}

/** Clicks the intersection of a record point (column x, row y from the top-left). */
export async function clickPoint(page, x, y) {
  const { px, py } = await displayPixel(page, x, y);
  await page.mouse.click(px, py);
}

/** Page pixel of the centre of a record point, after the board's orientation. */
export async function displayPixel(page, x, y) {
  const box = await page.locator("#board").boundingBox();
  const info = await page.evaluate(([x, y]) => {
    const snap = Vennor.peekAnalysisSnapshot();
    const d = Vennor.displayPoint(y * snap.size + x);
    return { geo: snap.geometry, dx: d % snap.size, dy: Math.floor(d / snap.size) };
  }, [x, y]);
  const k = box.width / info.geo.extent;
  return {
    px: box.x + (info.geo.start + info.dx * info.geo.gap) * k,
    py: box.y + (info.geo.start + info.dy * info.geo.gap) * k,
  };
}

/** Colour of the board canvas at a page pixel (backing store read-back). */
export async function pixelAt(page, px, py) {
  return page.evaluate(([px, py]) => {
    const canvas = document.getElementById("board");
    const rect = canvas.getBoundingClientRect();
    const scale = canvas.width / rect.width;
    const data = canvas.getContext("2d").getImageData(Math.round((px - rect.left) * scale), Math.round((py - rect.top) * scale), 1, 1).data;
    return [data[0], data[1], data[2]];
  }, [px, py]);
}

export async function moveText(page) {
  return page.locator("#move").textContent();
}

export async function message(page) {
  return page.locator("#message").textContent();
}

/** The status line once it shows `expected` (a cancelled question reports a moment later). */
export async function messageSoon(page, expected, timeout = 5000) {
  await page.waitForFunction((want) => document.getElementById("message")?.textContent === want,
    expected, { timeout }).catch(() => {});
  return message(page);
}

/** The open record's tree as written (snapshots carry the saving form, with CA and KM added). */
export async function record(page) {
  const { text, shown, fresh } = await page.evaluate(async () => {
    const { S } = await import("/editor/state.js");
    const { serialized } = await import("/editor/record-text.js");
    return { text: GoSgf.write(S.root), shown: Vennor.peekAnalysisSnapshot().sgf, fresh: serialized() };
  });
  // The record text the analysis is shown (kept from the last redraw) never lags behind the record.
  assert.equal(shown, fresh, "the shown record text is behind the record");
  return text;
}

/**
 * Presses a button of an open in-app dialog and waits until that dialog has gone: the dialog closes
 * in a task of its own, so the answer reaches the editor a moment after the click.
 */
export async function press(dialog, name) {
  const node = await dialog.elementHandle();
  await dialog.getByRole("button", { name, exact: true }).click();
  await dialog.page().waitForFunction((node) => !node.isConnected, node);
}
