#!/usr/bin/env node
// Game core benchmark: SGF parse/write against @sabaki/sgf as a reference, and replaying lines
// through GoRules.apply. Run: node scripts/bench-core.mjs
import { createRequire } from "node:module";
import { performance } from "node:perf_hooks";
import { GoRules } from "../web/core/rules.js";
import { GoSgf } from "../web/core/sgf.js";
import { randomLine, lineRecord, random } from "../tests/js/core/games.mjs";

const require = createRequire(import.meta.url);
const sabaki = require("@sabaki/sgf");

/** Median time in ms of `fn` over `runs` runs after `warm` warm-up runs. */
function time(fn, { runs = 9, warm = 3 } = {}) {
  for (let i = 0; i < warm; i++) fn();
  const times = [];
  for (let i = 0; i < runs; i++) {
    const t0 = performance.now();
    fn();
    times.push(performance.now() - t0);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

function attempt(fn, options) {
  try {
    return { ms: time(fn, options) };
  } catch (e) {
    return { error: e instanceof RangeError ? "fails: " + e.message : "fails: " + String(e.message ?? e).slice(0, 60) };
  }
}

const fmt = (r) => (r.error ? r.error : r.ms.toFixed(2) + " ms");

// --- Records -------------------------------------------------------------------------------------

const { line } = randomLine(19999, { seed: 5 });
const longLine = lineRecord(line);

/**
 * ~2 MB: a 300-move main line with a commented variation of 40 moves at every third move (each with
 * nested sub-variations), written by GoSgf.write and then given line breaks between Nodes.
 */
function bigRecord() {
  const rand = random(9);
  const words = ["黒の好手", "白は厚い", "ここは手拍子", "the corner is alive", "ko threat", "a]b", "c\\d", "参考図：", "形勢互角"];
  const comment = () => {
    let s = "";
    const n = 8 + Math.floor(rand() * 24);
    for (let i = 0; i < n; i++) s += words[Math.floor(rand() * words.length)] + (i % 5 === 4 ? "\n" : " ");
    return s;
  };
  const moveNode = (m) => GoSgf.node({ [m.color === GoRules.BLACK ? "B" : "W"]: [m.value], C: [comment()] });
  let chars = 0;
  let nodes = 0;
  const chain = (parent, moves, seed, depth) => {
    const { line: v } = randomLine(moves, { seed });
    let at = parent;
    for (let i = 0; i < v.length; i++) {
      const child = moveNode(v[i]);
      at.children.push(child);
      nodes++;
      chars += child.props.C[0].length + 12;
      if (depth > 0 && depth < 4 && i % 20 === 10) chain(at, 25, seed * 31 + i, depth + 1);
      at = child;
    }
    return at;
  };
  const root = GoSgf.node({ GM: ["1"], FF: ["4"], CA: ["UTF-8"], SZ: ["19"], KM: ["6.5"], C: [comment()] });
  const { line: main } = randomLine(300, { seed: 21 });
  let at = root;
  for (let i = 0; i < main.length; i++) {
    const child = moveNode(main[i]);
    at.children.push(child);
    if (i % 3 === 0 && chars < 1_850_000 && nodes < 15000) chain(at, 40, 100 + i, 1);
    at = child;
  }
  return GoSgf.write(root).replace(/;/g, "\n;");
}
const big = bigRecord();

// --- Parsing and writing -------------------------------------------------------------------------
// All of ours first, then the reference, so that neither runs amid the other's garbage.

const nested = (levels) => "(;C[root]" + "(;B[aa]".repeat(levels) + ")".repeat(levels + 1);
const deep = nested(128);
const deeper = nested(20000);
const ourLong = GoSgf.parse(longLine);
const ourBig = GoSgf.parse(big);
const REF = { runs: 3, warm: 1 };

const cases = [
  {
    name: `parse 20,000-node line (${(longLine.length / 1024).toFixed(0)} KiB)`,
    ours: () => GoSgf.parse(longLine),
    ref: () => sabaki.parse(longLine),
  },
  {
    name: `parse variations+comments (${(big.length / 1048576).toFixed(2)} MiB, ${ourBig.count} nodes)`,
    ours: () => GoSgf.parse(big),
    ref: () => sabaki.parse(big),
  },
  { name: "write 20,000-node line", ours: () => GoSgf.write(ourLong.root), ref: () => sabaki.stringify(sabaki.parse(longLine)), refNote: " (incl. parse)" },
  { name: "write variations+comments", ours: () => GoSgf.write(ourBig.root), ref: () => sabaki.stringify(sabaki.parse(big)), refNote: " (incl. parse)" },
  { name: "parse 128 nested variations", ours: () => GoSgf.parse(deep), ref: () => sabaki.parse(deep) },
  {
    name: "parse 20,000 nested variations (ours refuses >128)",
    ours: () => { try { GoSgf.parse(deeper); } catch (e) { if (!/入れ子/.test(e.message)) throw e; } },
    ref: () => sabaki.parse(deeper),
  },
];
// Written text is flattened as a consumer would on first use.
const OURS = { runs: 15, warm: 10 };
for (const c of cases) c.ourResult = attempt(() => { const r = c.ours(); if (typeof r === "string") r.charCodeAt(r.length >> 1); }, OURS);
for (const c of cases) {
  c.refResult = attempt(c.ref, REF);
  if (c.refNote && !c.refResult.error) c.refResult.note = c.refNote;
}
const rows = cases.map((c) => [c.name, fmt(c.ourResult), fmt(c.refResult) + (c.refResult.note ?? "")]);

// --- Replay ----------------------------------------------------------------------------------------

function replay(root, limit = Infinity) {
  let pos = GoRules.apply(GoRules.position(19), root.props, true);
  let n = 0;
  for (let node = root.children[0]; node && n < limit; node = node.children[0], n++) pos = GoRules.apply(pos, node.props);
  return pos;
}
const replay300 = attempt(() => replay(ourLong.root, 300), { runs: 51, warm: 20 });
const replayAll = attempt(() => replay(ourLong.root), { runs: 9, warm: 2 });

// --- Report --------------------------------------------------------------------------------------

const width = Math.max(...rows.map((r) => r[0].length)) + 2;
console.log(`node ${process.version}; median of several runs after warm-up`);
console.log("".padEnd(width) + "GoSgf".padEnd(16) + "@sabaki/sgf");
for (const [name, ours, ref] of rows) console.log(name.padEnd(width) + ours.padEnd(16) + ref);
console.log();
console.log("replay 300 moves with GoRules.apply".padEnd(width) + fmt(replay300) + "   (target: well under 5 ms)");
console.log("replay 19,999-move line with GoRules.apply".padEnd(width) + fmt(replayAll) + "   (target: under 1 s)");
