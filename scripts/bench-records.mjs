#!/usr/bin/env node
// Opening a record at the 2 MiB file limit in Chromium: reading the bytes, parsing, validating the whole
// tree, replaying the shown line and the first drawing, through the editor's own file entry point;
// and every reader on hostile 2 MB files, in a child process whose heap is held to 64 MB.
import { GoRules } from "../web/core/rules.js";
import { GoSgf } from "../web/core/sgf.js";
import { GoImport } from "../web/formats/import.js";
import { random, randomMoves } from "../tests/js/core/games.mjs";
import { serveWeb } from "../tests/support/serve-web.mjs";
import { launchChromium, openPage } from "../tests/support/chromium.mjs";

const LIMIT = 2 * 1024 * 1024;

/** Appends `count` random legal moves below `parent`, each with a comment of `pad`. */
function grow(parent, position, count, rnd, pad) {
  let node = parent;
  randomMoves(position, count, rnd).forEach((move, i) => {
    const child = GoSgf.node({
      [move.color === GoRules.BLACK ? "B" : "W"]: [move.point === null ? "" : GoRules.encode(move.point, position.size)],
      C: [`第${i + 1}手。${pad}`],
    });
    node.children.push(child);
    node = child;
  });
}

/** A 19-line record of 300 main-line moves and 60 variations of 40 moves, padded to just under 2 MiB. */
function limitRecord() {
  const build = (pad) => {
    const root = GoSgf.create(19);
    root.props.GN = ["上限の棋譜"];
    grow(root, GoRules.position(19), 300, random(7), pad);
    const line = [root];
    while (line[line.length - 1].children.length) line.push(line[line.length - 1].children[0]);
    const positions = [GoRules.position(19)];
    for (let i = 1; i < line.length; i++) positions.push(GoRules.apply(positions[i - 1], line[i].props, false));
    const r = random(11);
    for (let v = 0; v < 60; v++) {
      const at = 1 + Math.floor(r() * 280);
      grow(line[at], positions[at], 40, r, pad);
    }
    return GoSgf.write(root);
  };
  let low = 0, high = 2000, text = build("");
  while (low < high) {
    const mid = Math.ceil((low + high) / 2);
    const candidate = build("碁".repeat(mid));
    if (Buffer.byteLength(candidate) <= LIMIT && candidate.length <= LIMIT) {
      low = mid;
      text = candidate;
    } else high = mid - 1;
  }
  return text;
}

// ---- Hostile files: every reader, every 2 MB adversarial shape, in a child with a small heap ----

const BUDGET_MS = 200;
const HEAP_MB = 64;

/** `unit` repeated after `head` until the text is 2 MB. */
const fill = (head, unit, tail = "") => head + unit.repeat(Math.floor((LIMIT - head.length - tail.length) / unit.length)) + tail;

function adversarialFiles() {
  const ngfHead = "game\n19\nw 1d\nb 1d\n\n0\n\n6.5\n20240101\n\n\n";
  const ugfHead = "[Header]\nSize=19\nCoordinateType=UGF\n[Data]\n";
  const gibHead = "\\[GAMENAME=x\\]\n\\HS\n";
  // Each file is made only when its turn comes, so the heap holds one at a time.
  return [
    ["unclosed CA[ openings", "a.sgf", () => fill("(;GM[1])\n", "CA[")],
    ["unclosed CA[ openings", "a.mgt", () => fill("(;GM[1])\n", "CA[")],
    ["unclosed CA[ openings", "a.ngf", () => fill(ngfHead, "CA[")],
    ["unclosed CA[ openings", "a.ugf", () => fill(ugfHead, "CA[")],
    ["unclosed CA[ openings", "a.gib", () => fill(gibHead, "CA[")],
    ["repeated setup rectangle", "a.sgf", () => fill("(;GM[1]SZ[19]", "AB[aa:ss]", ")")],
    ["repeated setup rectangle", "a.mgt", () => fill("(;GM[1]SZ[19]AB", "[aa:ss]", ")")],
    ["setup stones", "a.ugf", () => fill(ugfHead, "AA,B0,0\n")],
    ["move lines", "a.ngf", () => fill(ngfHead, "PMAABDD\n")],
    ["move lines", "a.gib", () => fill(gibHead, "STO 0 1 1 3 3\n")],
    ["repeated comments", "a.sgf", () => fill("(;GM[1]", "C[a]C[b]", ")")],
    ["lower-case key letters", "a.sgf", () => fill("(;GM[1]C", "o", "[x])")],
    ["nesting to the node limit", "a.sgf", () => "(;GM[1]" + "(;B[aa]".repeat(19999) + ")".repeat(20000)],
  ];
}

/** Decodes, reads and replays one file as the loader does; a refusal counts as a finished read. */
function readOnce(bytes, name) {
  try {
    const { root, size } = GoImport.parse(GoImport.decode(bytes, name), name);
    const stack = [[root, GoRules.position(size)]];
    while (stack.length) {
      const [node, before] = stack.pop();
      const after = GoRules.apply(before, node.props, node === root);
      for (const child of node.children) stack.push([child, after]);
    }
    return "read";
  } catch (error) {
    return "refused: " + String(error.message).slice(0, 40);
  }
}

/** Reads hostile file `index` three times in this process and prints one line; answers the median CPU time. */
function hostileCase(index) {
  const [shape, name, make] = adversarialFiles()[index];
  const bytes = Buffer.from(make());
  const runs = [];
  let outcome = "";
  for (let i = 0; i < 3; i++) {
    const cpu = process.cpuUsage();
    const start = performance.now();
    outcome = readOnce(bytes, name);
    const used = process.cpuUsage(cpu);
    runs.push({ wall: performance.now() - start, cpu: (used.user + used.system) / 1000 });
  }
  runs.sort((a, b) => a.cpu - b.cpu);
  console.log(`  ${name.slice(2).padEnd(3)} ${shape.padEnd(26)} ${(bytes.length / 1048576).toFixed(2)} MB: ` +
    `median ${runs[1].cpu.toFixed(0)} ms CPU (${runs[1].wall.toFixed(0)} ms wall), ${outcome}`);
  return runs[1].cpu;
}

const hostileAt = process.argv.indexOf("--hostile");
if (hostileAt !== -1) {
  process.exitCode = hostileCase(Number(process.argv[hostileAt + 1])) < BUDGET_MS ? 0 : 3;
} else {
  // Each file is read in a child of its own whose heap is held to the budget (58 MB old space and
  // three 2 MB young spaces): a reader that needs more ends it with an out-of-memory error. CPU time
  // is measured, as the machine may be shared.
  const { spawnSync } = await import("node:child_process");
  console.log(`hostile 2 MB files, every reader, each in a ${HEAP_MB} MB heap (decode, read, replay):`);
  let failed = 0;
  for (let i = 0; i < adversarialFiles().length; i++) {
    const child = spawnSync(process.execPath, [`--max-old-space-size=${HEAP_MB - 6}`, "--max-semi-space-size=2",
      new URL(import.meta.url).pathname, "--hostile", String(i)], { stdio: ["ignore", "inherit", "pipe"] });
    if (child.status === 3) failed++;
    else if (child.status !== 0) {
      failed++;
      console.log(`  file ${i}: FAILED (${/heap out of memory/.test(child.stderr) ? "out of the heap" : "exit " + (child.status ?? child.signal)})`);
    }
  }
  console.log(`hostile files: ${failed === 0 ? "all within" : failed + " over"} the budget (< ${BUDGET_MS} ms CPU, < ${HEAP_MB} MB heap)`);
  if (failed) process.exitCode = 1;
}

if (hostileAt !== -1) process.exit();

const text = limitRecord();
const bytes = Buffer.from(text);
const server = await serveWeb({ extra: { "/bench/limit.sgf": ["application/x-go-sgf", bytes] } });
const browser = await launchChromium();
try {
  const { page } = await openPage(browser.context, server.url);
  const runs = [];
  for (let i = 0; i < 5; i++) {
    runs.push(await page.evaluate(async () => {
      const blob = await (await fetch("/bench/limit.sgf")).blob();
      const file = new File([blob], "limit.sgf");
      const { S } = await import("/editor/state.js");
      S.dirty = false;
      const start = performance.now();
      const ok = await Vennor.importFile(file);
      const loaded = performance.now();
      await new Promise((resolve) => requestAnimationFrame(() => resolve()));
      return { ok, load: loaded - start, painted: performance.now() - start, nodes: S.route.length };
    }));
  }
  if (!runs.every((r) => r.ok)) throw new Error("the limit record did not load");
  const median = (key) => runs.map((r) => r[key]).sort((a, b) => a - b)[2];
  console.log(`record: ${bytes.length} bytes, ${GoSgf.parse(text).count ?? "?"} nodes, shown line ${runs[0].nodes} steps`);
  console.log(`open at the 2 MiB limit (read, parse, validate, replay, draw): median ${median("load").toFixed(1)} ms, ` +
    `to the next frame ${median("painted").toFixed(1)} ms (target < 1000 ms)`);
} finally {
  await browser.close();
  await server.close();
}
