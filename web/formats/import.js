// Reads record files: bytes to text (`decode`) and record text to an SGF game tree (`parse`).
// SGF (and MGT, which is SGF text) goes straight to the SGF reader; NGF, UGF/UGI and GIB are
// converted into a tree, written as SGF and read back, so they meet the same limits and checks.
import { GoSgf } from "../core/sgf.js";
import { decode } from "./decode.js";
import { convertNgf, convertOldNgf } from "./ngf.js";
import { convertUgf } from "./ugf.js";
import { convertGib } from "./gib.js";
import { isSpace } from "../core/chars.js";

export const MSG_FORMAT = "対応形式はSGF・NGF・UGF・UGI・GIB・MGT（SGF形式）です";

const SGF_START = /^\s*\(\s*;/;
// A game tree anywhere in the text, for records that carry a few lines of prose before it.
const SGF_TREE = /\(\s*;/;
// The format tests of one line, applied at the line's start in the whole text ("y"): none of them
// can match past the end of its line (a line ends before "\n", or before "\r\n" in a text that
// holds "\r").
const UGF_LINE = /[^\S\n]*\[header\]/iy;
const NGF_LINE = /PM[^\n]{2}[BW]/y;
const GIB_LINE = /[^\S\n]*(?:\\HS|\\\[GIBOKIND=|STO(?:[^\S\r\n]|\r(?!\n)))/y;


/**
 * The lines of a text, found once and cut out only when read, so that a file of many short lines
 * never holds a string for each of them at once. Lines end at "\n", or at "\r\n" when the text holds
 * "\r"; a final line break ends the last line and does not start an empty one. Read with `at`,
 * `for … of`, `some` and `filter`, as an array of the lines would be.
 */
export class TextLines {
  constructor(text) {
    const source = String(text);
    const n = source.length;
    const crlf = source.indexOf("\r") !== -1;
    let count = 1;
    for (let i = 0; i < n; i++) if (source.charCodeAt(i) === 10) count++;
    const bounds = new Int32Array(2 * count);
    let line = 0;
    let at = 0;
    for (let i = 0; i <= n; i++) {
      if (i < n && source.charCodeAt(i) !== 10) continue;
      bounds[2 * line] = at;
      bounds[2 * line + 1] = crlf && i < n && i > at && source.charCodeAt(i - 1) === 13 ? i - 1 : i;
      line++;
      at = i + 1;
    }
    // A final line break ends the last line.
    if (count > 1 && bounds[2 * count - 2] === bounds[2 * count - 1]) count--;
    this.source = source;
    this.bounds = bounds;
    this.length = count;
    // The bounds of the line last measured by `trimmed`.
    this.start = 0;
    this.end = 0;
  }

  /**
   * Measures line i without its leading and trailing white space (what `trim` removes), leaving
   * its bounds in `start` and `end` of the text `source`, and answers the length.
   */
  trimmed(i) {
    const source = this.source;
    let start = this.bounds[2 * i];
    let end = this.bounds[2 * i + 1];
    while (start < end && isSpace(source.charCodeAt(start))) start++;
    while (end > start && isSpace(source.charCodeAt(end - 1))) end--;
    this.start = start;
    this.end = end;
    return end - start;
  }

  /** Line i (from the end when negative), or undefined past either end. */
  at(i) {
    const index = i < 0 ? this.length + i : i;
    if (!(index >= 0 && index < this.length)) return undefined;
    return this.source.slice(this.bounds[2 * index], this.bounds[2 * index + 1]);
  }

  *[Symbol.iterator]() {
    for (let i = 0; i < this.length; i++) yield this.at(i);
  }

  some(test) {
    for (let i = 0; i < this.length; i++) if (test(this.at(i), i)) return true;
    return false;
  }

  filter(test) {
    const kept = [];
    for (let i = 0; i < this.length; i++) {
      const line = this.at(i);
      if (test(line, i)) kept.push(line);
    }
    return kept;
  }

  /** Whether a sticky pattern matches at the start of some line, cutting no line out. */
  someStartsWith(pattern) {
    for (let i = 0; i < this.length; i++) {
      pattern.lastIndex = this.bounds[2 * i];
      if (pattern.test(this.source)) return true;
    }
    return false;
  }
}

/** text → {root, size, count}. The name is accepted for symmetry with `decode` and not used. */
function parse(text, name = "") {
  void name;
  let source = String(text ?? "");
  if (source.charCodeAt(0) === 0xfeff) source = source.slice(1);
  if (SGF_START.test(source)) return GoSgf.parse(source);
  const lines = new TextLines(source);
  // A first line starting with "GI" may be the older NGF header, which is rewritten into the
  // standard one; the format tests still run in their order over the whole text, so a UGF or GIB
  // file that merely starts with such a line is read as what it is.
  const older = lines.at(0).startsWith("GI");
  if (lines.someStartsWith(UGF_LINE)) return convertUgf(lines);
  if (lines.someStartsWith(NGF_LINE)) return older ? convertOldNgf(lines) : convertNgf(lines);
  if (lines.someStartsWith(GIB_LINE)) return convertGib(lines);
  const tree = source.search(SGF_TREE);
  if (tree > 0) return GoSgf.parse(blankedBefore(source, tree));
  throw new Error(MSG_FORMAT);
}

/**
 * The text with everything before `at` turned into spaces, its line breaks kept, so that the SGF
 * reader skips the leading prose and still reports positions of the file as it is.
 */
function blankedBefore(source, at) {
  return source.slice(0, at).replace(/[^\r\n]/g, " ") + source.slice(at);
}

export const GoImport = Object.freeze({ decode, parse });
