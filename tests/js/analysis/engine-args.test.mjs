import { test } from "node:test";
import assert from "node:assert/strict";
import { RoveEngineArgs } from "../../../web/analysis/engine-args.js";

const { parse, format } = RoveEngineArgs;

test("parse reads plain lines as one argument and option lines split at white space", () => {
  const cases = [
    ["", []],
    ["\n  \r\n\t\n", []],
    ["-override-config maxVisits=2000", ["-override-config", "maxVisits=2000"]],
    ['-human-model "C:/Program Files/k/h.bin.gz"', ["-human-model", "C:/Program Files/k/h.bin.gz"]],
    ["C:/Program Files/katago/extra.cfg", ["C:/Program Files/katago/extra.cfg"]],
    ['"C:/Program Files/katago/extra.cfg"', ["C:/Program Files/katago/extra.cfg"]],
    ['  "quoted"  ', ["quoted"]],
    ['"a" "b"', ['a" "b']],
    ['"', ['"']],
    ["-a\r\n  -b   c  \nplain text line", ["-a", "-b", "c", "plain text line"]],
    ["-x 'single quoted' \"double 'inner'\"", ["-x", "single quoted", "double 'inner'"]],
    ['-x "a"b c"d e"f', ["-x", "ab", "cd ef"]],
    ["-x \"\" ''", ["-x", "", ""]],
    ["-x\ty\u3000z", ["-x", "y", "z"]],
  ];
  for (const [text, want] of cases) assert.deepEqual(parse(text), want, JSON.stringify(text));
});

test("an option line ending inside a quote fails the whole text", () => {
  for (const text of ['-x "open', "ok\n-y 'open", "-a\n-b \"c'"]) {
    assert.throws(() => parse(text), { message: "追加引数の引用符を閉じてください。" }, text);
  }
  // A plain line is never split, so its quotes need not match.
  assert.deepEqual(parse('path with "one quote'), ['path with "one quote']);
});

test("format writes one argument per line and reads back unchanged", () => {
  assert.equal(format(["-override-config", "maxVisits=2000"]), "-override-config\nmaxVisits=2000");
  const lists = [
    ["-human-model", "C:/Program Files/k/h.bin.gz"],
    ["", "  padded ", "-opt with space", "-a'b", '-q"x', '"already quoted"', "-plain", "x=y"],
    [],
  ];
  for (const list of lists) assert.deepEqual(parse(format(list)), list, JSON.stringify(list));
  assert.equal(format(undefined), "");
});
