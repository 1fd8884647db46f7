// Everything the saving paths share: saving bytes under a name, the emptiness test, the main-line
// and orientation transforms, board images and the print preview. The move animation writer adds
// its members to this same object.
import { GoSgf } from "../core/sgf.js";
import { hasRecord, mainOnly, rotated } from "./record-export.js";
import { save, saveAs } from "./save.js";
import { MSG_IMAGE, raster, scaledSurface } from "./raster.js";
import { closePrintPreview, openPrintPreview } from "./print-preview.js";
import { Gif, indexed, lzw, MSG_GIF_TOO_LARGE } from "./gif.js";

export const MSG_NOTHING_TO_SAVE = "保存する棋譜がありません。";
const SGF_TYPE = "application/x-go-sgf";

/** The main line of an exported record text, written again as SGF. */
function mainLineText(exportText, clean = false) {
  const { root } = GoSgf.parse(exportText);
  if (!hasRecord(root, true)) throw new Error(MSG_NOTHING_TO_SAVE);
  return GoSgf.write(mainOnly(root, clean));
}

/**
 * Saves the main line of an exported record text as "本譜.sgf" or, clean, "本譜_コメントなし.sgf";
 * answers the outcome of `saveAs`.
 */
function saveMainLine(exportText, clean = false) {
  const text = mainLineText(exportText, clean);
  return saveAs(new Blob([text], { type: SGF_TYPE }), clean ? "本譜_コメントなし.sgf" : "本譜.sgf");
}

/** Encodes a board surface in `format` ("png" or "jpg") and saves it as "盤面." + format (`saveAs`'s outcome). */
async function saveImage(surface, format = "png") {
  const type = format === "jpg" ? "jpg" : "png";
  return saveAs(await raster(surface, type), "盤面." + type);
}

export const GoExport = {
  save,
  saveAs,
  raster,
  hasRecord,
  mainOnly,
  rotated,
  scaledSurface,
  mainLineText,
  saveMainLine,
  saveImage,
  openPrintPreview,
  closePrintPreview,
  MSG_IMAGE,
  Gif,
  indexed,
  lzw,
  MSG_GIF_TOO_LARGE,
};
