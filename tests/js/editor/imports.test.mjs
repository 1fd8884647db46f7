// The editor's modules must form a layered graph: a module never reaches itself through its imports.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const EDITOR = resolve(dirname(fileURLToPath(import.meta.url)), "../../../web/editor");

/** Static import and re-export specifiers of a module text (comments are stripped first). */
export function importsOf(text) {
  const code = text.replace(/\/\*[\s\S]*?\*\//g, "").replace(/^\s*\/\/.*$/gm, "");
  const found = [];
  const pattern = /(?:^|[;\s])(?:import|export)\s*(?:[\w*${}\s,]*?\s*from\s*)?["']([^"']+)["']/g;
  for (const match of code.matchAll(pattern)) found.push(match[1]);
  return found;
}

/** Every cycle's member list (strongly connected components of more than one module, or a self-import). */
export function cycles(graph) {
  const index = new Map();
  const low = new Map();
  const onStack = new Set();
  const stack = [];
  const result = [];
  let counter = 0;
  const visit = (v) => {
    index.set(v, counter);
    low.set(v, counter++);
    stack.push(v);
    onStack.add(v);
    for (const w of graph.get(v) ?? []) {
      if (!index.has(w)) {
        visit(w);
        low.set(v, Math.min(low.get(v), low.get(w)));
      } else if (onStack.has(w)) low.set(v, Math.min(low.get(v), index.get(w)));
    }
    if (low.get(v) === index.get(v)) {
      const members = [];
      let w;
      do {
        w = stack.pop();
        onStack.delete(w);
        members.push(w);
      } while (w !== v);
      if (members.length > 1 || (graph.get(v) ?? []).includes(v)) result.push(members.sort());
    }
  };
  for (const v of graph.keys()) if (!index.has(v)) visit(v);
  return result;
}

function editorGraph() {
  const graph = new Map();
  for (const name of readdirSync(EDITOR).filter((n) => n.endsWith(".js"))) {
    const targets = importsOf(readFileSync(join(EDITOR, name), "utf8"))
      .filter((s) => s.startsWith("./"))
      .map((s) => s.slice(2));
    graph.set(name, targets);
  }
  return graph;
}

test("the import scanner and cycle finder see direct, re-exported and indirect cycles", () => {
  assert.deepEqual(importsOf(`import { a } from "./a.js";\nimport "./side.js";\nexport { b } from './b.js';\n// import { c } from "./c.js";\n/* import "./d.js" */\nexport * from "./e.js";`),
    ["./a.js", "./side.js", "./b.js", "./e.js"]);
  const graph = new Map([["a", ["b"]], ["b", ["c"]], ["c", ["a"]], ["d", ["d"]], ["e", ["a"]]]);
  assert.deepEqual(cycles(graph), [["a", "b", "c"], ["d"]]);
  assert.deepEqual(cycles(new Map([["a", ["b"]], ["b", []]])), []);
});

test("no module of the editor imports itself through other modules", () => {
  const graph = editorGraph();
  assert.ok(graph.size > 10 && graph.get("main.js").length > 3, "the editor's modules were read");
  assert.deepEqual(cycles(graph), []);
});
