// Page helpers for the loading, saving and recovery browser tests.
import { press } from "./editor-helpers.mjs";

/** Editor state fields read from the session module. */
export async function editorState(page) {
  return page.evaluate(async () => {
    const { S } = await import("/editor/state.js");
    return {
      sgf: GoSgf.write(S.root), size: S.size, index: S.index, last: S.route.length - 1, editing: S.editing,
      dirty: S.dirty, name: S.originalName, rotation: S.boardRotation, mirror: S.boardMirror,
    };
  });
}

export async function message(page) {
  return page.evaluate(() => {
    const line = document.getElementById("message");
    const error = line.classList.contains("error");
    // Plain reports stay hidden; errors and the notes of a finished save are shown.
    return error || line.hidden ? { text: line.textContent, error } : { text: line.textContent, error, shown: true };
  });
}

/** Answers the open in-app confirmation with the button labelled `label`; returns its heading and text. */
export async function answerConfirm(page, label) {
  const dialog = page.locator("#app-confirm-dialog");
  await dialog.waitFor();
  const asked = { title: await dialog.locator("h2").textContent(), text: await dialog.locator(".dialog-message").textContent() };
  // Another confirmation may follow at once under the same id: press waits for this one to go.
  await press(dialog, label);
  return asked;
}

/** Drops files (name → text) on an element through a synthetic drag and drop. */
export async function dropFiles(page, selector, files) {
  await page.evaluate(([selector, files]) => {
    const target = document.querySelector(selector);
    const data = new DataTransfer();
    for (const [name, text] of files) data.items.add(new File([text], name));
    for (const type of ["dragenter", "dragover", "drop"]) {
      target.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
    }
  }, [selector, files]);
}

/** Colours of the stones by display position: a string of rows, "." empty, "X" black, "O" white. */
export async function shownStones(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById("board");
    const { size, geometry } = Vennor.peekAnalysisSnapshot();
    const k = canvas.width / geometry.extent;
    const ctx = canvas.getContext("2d");
    const rows = [];
    for (let y = 0; y < size; y++) {
      let row = "";
      for (let x = 0; x < size; x++) {
        // Sample a little off the centre so that move numbers and grid lines do not decide the colour.
        const px = Math.round((geometry.start + x * geometry.gap + geometry.gap * 0.25) * k);
        const py = Math.round((geometry.start + y * geometry.gap + geometry.gap * 0.25) * k);
        const [r, g, b] = ctx.getImageData(px, py, 1, 1).data;
        const sum = r + g + b;
        row += sum < 200 ? "X" : sum > 680 ? "O" : ".";
      }
      rows.push(row);
    }
    return rows.join("\n");
  });
}

export const SGF_9 = "(;GM[1]FF[4]SZ[9]PB[黒さん]PW[白さん];B[cc];W[gc];B[cg];W[gg];B[ee])";
