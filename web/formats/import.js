// Reads record files: bytes to text (`decode`) and record text to an SGF game tree (`parse`).
// SGF (and MGT, which is SGF text) goes straight to the SGF reader; NGF, UGF/UGI and GIB are
// converted into a tree, written as SGF and read back, so they meet the same limits and checks.
import { GoSgf } from "../core/sgf.js";
import { decode } from "./decode.js";
import { convertNgf, convertOldNgf } from "./ngf.js";
import { convertUgf } from "./ugf.js";
import { convertGib } from "./gib.js";

export const MSG_FORMAT = "対応形式はSGF・NGF・UGF・UGI・GIB・MGT（SGF形式）です";

const SGF_START = /^\s*\(\s*;/;
const UGF_LINE = /^\s*\[header\]/i;
const NGF_LINE = /^PM[\s\S]{2}[BW]/;
const GIB_LINE = /^\s*(?:\\HS|\\\[GIBOKIND=|STO\s)/;

/** text → {root, size, count}. The name is accepted for symmetry with `decode` and not used. */
function parse(text, name = "") {
  void name;
  let source = String(text ?? "");
  if (source.charCodeAt(0) === 0xfeff) source = source.slice(1);
  if (SGF_START.test(source)) return GoSgf.parse(source);
  // Splitting at a plain "\n" is much cheaper on files of many short lines; CR LF needs the pattern.
  const lines = source.indexOf("\r") === -1 ? source.split("\n") : source.split(/\r?\n/);
  // A final line break ends the last line; it does not start an empty one.
  if (lines.length > 1 && lines[lines.length - 1] === "") lines.pop();
  // A first line starting with "GI" may be the older NGF header, which is rewritten into the
  // standard one; the format tests still run in their order over the whole text, so a UGF or GIB
  // file that merely starts with such a line is read as what it is.
  const older = lines[0].startsWith("GI");
  if (lines.some((line) => UGF_LINE.test(line))) return convertUgf(lines);
  if (lines.some((line) => NGF_LINE.test(line))) return older ? convertOldNgf(lines) : convertNgf(lines);
  if (lines.some((line) => GIB_LINE.test(line))) return convertGib(lines);
  throw new Error(MSG_FORMAT);
}

export const GoImport = Object.freeze({ decode, parse });

globalThis.GoImport = GoImport;
