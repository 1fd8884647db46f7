// The page's import graph is its true map: every module is reached from the start-up module, no two
// modules import each other in a circle, and no module reaches another through a published global.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../../web");
const START = "app.js";
// The command line's entry (`zelvo analyze` runs it without a page): reached from nowhere else.
const COMMAND_START = "analysis/analyze-kit.js";
// The global objects the page publishes for the host, the phone page and embedding pages.
const PUBLISHED = /^(Go[A-Z]\w*|Rove[A-Z]\w*|Vennor)$/;

function modules(dir = WEB) {
  const found = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) found.push(...modules(full));
    else if (entry.name.endsWith(".js")) found.push(path.relative(WEB, full));
  }
  return found.sort();
}

/** The source with comments and the contents of string literals blanked out (template code kept). */
function code(source) {
  return source.replace(/\/\*[\s\S]*?\*\/|\/\/[^\n]*|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'/g,
    (m) => (m.startsWith("/") ? " " : m[0] + " ".repeat(Math.max(0, m.length - 2)) + m[0]));
}

function importsOf(file, source) {
  const specifiers = [
    ...source.matchAll(/^\s*(?:import|export)\b[^;]*?\bfrom\s*"([^"]+)"/gm),
    ...source.matchAll(/^\s*import\s*"([^"]+)"/gm),
    ...source.matchAll(/\bimport\(\s*"([^"]+)"\s*\)/g),
    // A worker's module: new Worker(new URL("./x.js", import.meta.url), …).
    ...source.matchAll(/\bnew\s+URL\(\s*"([^"]+\.js)"\s*,\s*import\.meta\.url\s*\)/g),
  ].map((m) => m[1]);
  return specifiers.filter((s) => s.startsWith(".")).map((s) => path.normalize(path.join(path.dirname(file), s)));
}

/** Names a module declares or imports at any level (enough to tell its own names from globals). */
function ownNames(source) {
  const names = new Set();
  for (const m of source.matchAll(/\bimport\s*\{([^}]*)\}/g)) {
    for (const part of m[1].split(",")) {
      const name = part.trim().split(/\s+as\s+/).pop();
      if (name) names.add(name);
    }
  }
  for (const m of source.matchAll(/\bimport\s+(?:\*\s+as\s+)?([A-Za-z_$][\w$]*)\s+from/g)) names.add(m[1]);
  for (const m of source.matchAll(/\b(?:const|let|var|function|class)\s+([A-Za-z_$][\w$]*)/g)) names.add(m[1]);
  return names;
}

const files = modules();
const sources = new Map(files.map((f) => [f, fs.readFileSync(path.join(WEB, f), "utf8")]));
const graph = new Map(files.map((f) => [f, importsOf(f, sources.get(f))]));

test("every import names an existing module and every module is reached from the start-up module or the command entry", () => {
  for (const [file, targets] of graph) {
    for (const target of targets) assert.ok(graph.has(target), `${file} imports ${target}, which does not exist`);
  }
  const reached = new Set([START, COMMAND_START]);
  const stack = [START, COMMAND_START];
  while (stack.length) for (const next of graph.get(stack.pop()) ?? []) if (!reached.has(next)) reached.add(next) && stack.push(next);
  assert.deepEqual(files.filter((f) => !reached.has(f)), [], "modules the start-up module never reaches");
});

test("no module imports itself back through others", () => {
  // Tarjan's strongly connected components: any component of two or more modules is a circle.
  let counter = 0;
  const index = new Map(), low = new Map(), stack = [], onStack = new Set(), circles = [];
  const visit = (v) => {
    index.set(v, counter);
    low.set(v, counter++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) {
        low.set(v, Math.min(low.get(v), index.get(w)));
      }
    }
    if (low.get(v) !== index.get(v)) return;
    const component = [];
    let w;
    do {
      w = stack.pop();
      onStack.delete(w);
      component.push(w);
    } while (w !== v);
    if (component.length > 1 || (graph.get(v) ?? []).includes(v)) circles.push(component.sort().join(" ↔ "));
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  assert.deepEqual(circles, []);
});

test("published globals are written and read only by the start-up module", () => {
  const found = [];
  for (const [file, source] of sources) {
    if (file === START) continue;
    const text = code(source);
    for (const m of text.matchAll(/\b(?:globalThis|window|self)\s*(?:\.|\?\.)\s*([A-Za-z_$][\w$]*)/g)) {
      if (PUBLISHED.test(m[1])) found.push(`${file}: ${m[0]}`);
    }
    const own = ownNames(text);
    for (const m of text.matchAll(/(?<![.\w$])([A-Za-z_$][\w$]*)/g)) {
      if (PUBLISHED.test(m[1]) && !own.has(m[1])) found.push(`${file}: ${m[1]} used without an import`);
    }
  }
  assert.deepEqual([...new Set(found)], []);
});
