// Property run of the record readers (text decoding, SGF, NGF, UGF/UGI, GIB, MGT): random bytes,
// mutated fixtures and token soups must either load or fail with the user's message (a plain
// Error whose text is Japanese), each within 1 s, and never hang.
//
//   node tests/fuzz/js-readers.mjs [seconds]        (default 5)
//
// The readers run in a worker; this thread watches it and reports an input that takes longer
// than 5 s as a hang (the worker is then ended). Exit status 1 on any finding.
import fc from "fast-check";
import fs from "node:fs";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";

const CASE_LIMIT_MS = 1000;
const HANG_MS = 5000;

if (isMainThread) {
  const seconds = Number(process.argv[2] ?? 5);
  const worker = new Worker(new URL(import.meta.url), { workerData: { seconds } });
  let current = null;
  let since = Date.now();
  const watchdog = setInterval(() => {
    if (current && Date.now() - since > HANG_MS) {
      console.error(`js-readers: HANG over ${HANG_MS} ms on ${JSON.stringify(current)}`);
      process.exitCode = 1;
      clearInterval(watchdog);
      worker.terminate();
    }
  }, 200);
  worker.on("message", (m) => {
    if (m.start) {
      current = m.start;
      since = Date.now();
    } else if (m.done) {
      clearInterval(watchdog);
      if (m.failure) {
        console.error(`js-readers: FAILED after ${m.runs} inputs\n${m.failure}`);
        process.exitCode = 1;
      } else {
        console.log(`js-readers: ${m.runs} inputs in ${seconds} s, no findings`);
      }
    }
  });
  worker.on("error", (e) => {
    clearInterval(watchdog);
    console.error("js-readers: worker failed:", e);
    process.exitCode = 1;
  });
} else {
  const { GoImport } = await import("../../web/formats/import.js");
  const { GoSgf } = await import("../../web/core/sgf.js");
  const fixtures = fs.readdirSync(new URL("../fixtures/formats/", import.meta.url))
    .map((name) => ({ name, bytes: new Uint8Array(fs.readFileSync(new URL(`../fixtures/formats/${name}`, import.meta.url))) }));
  const sgfSamples = [
    "(;GM[1]FF[4]CA[UTF-8]SZ[19]KM[6.5]PB[黒]PW[白];B[pd];W[dp](;B[pp]C[変化])(;B[dd]LB[dd:A]TR[pp]))",
    "(;SZ[9]AB[aa][bb:cc]AW[ee]PL[W]XVNCAPB[3];W[ff]XVNPENDING[1];B[]XVNFORCE[1])",
    "(;GM[1]SZ[13]HA[2]AB[dj][jd]C[a \\] b\\\\];W[gg]MN[5];B[tt])",
  ].map((text) => ({ name: "x.sgf", bytes: new TextEncoder().encode(text) }));
  const seeds = [...fixtures, ...sgfSamples];
  const names = ["game.sgf", "game.ngf", "game.ugf", "game.ugi", "game.gib", "game.mgt", "", "棋譜.SGF"];

  // A reader's failure as the user sees it: a plain Error with a message in Japanese.
  const userFailure = (e) => e instanceof Error && e.constructor === Error &&
    typeof e.message === "string" && /[\u3000-\u9fff\uff00-\uffef]/.test(e.message);

  const bytesToText = (b) => Buffer.from(b).toString("base64");
  const load = (bytes, name, encoding) => {
    parentPort.postMessage({ start: { name, encoding, base64: bytesToText(bytes) } });
    const began = performance.now();
    try {
      const text = GoImport.decode(bytes, name, encoding);
      const tree = GoImport.parse(text, name);
      GoSgf.write(tree.root);
    } catch (e) {
      if (!userFailure(e)) throw new Error(`not a user message: ${e?.constructor?.name}: ${e?.message}\n${e?.stack}`);
    }
    const ms = performance.now() - began;
    if (ms > CASE_LIMIT_MS) throw new Error(`took ${Math.round(ms)} ms`);
  };

  // Mutations of a seed: flip, insert, delete, duplicate a slice, truncate.
  const mutation = fc.oneof(
    fc.record({ op: fc.constant("flip"), at: fc.nat(), value: fc.integer({ min: 0, max: 255 }) }),
    fc.record({ op: fc.constant("insert"), at: fc.nat(), bytes: fc.uint8Array({ maxLength: 8 }) }),
    fc.record({ op: fc.constant("delete"), at: fc.nat(), length: fc.integer({ min: 1, max: 16 }) }),
    fc.record({ op: fc.constant("repeat"), at: fc.nat(), length: fc.integer({ min: 1, max: 64 }), times: fc.integer({ min: 1, max: 200 }) }),
    fc.record({ op: fc.constant("truncate"), at: fc.nat() }),
  );
  const mutate = (bytes, ops) => {
    let b = Array.from(bytes);
    for (const m of ops) {
      const at = b.length ? m.at % (b.length + 1) : 0;
      if (m.op === "flip" && b.length) b[at % b.length] = m.value;
      if (m.op === "insert") b.splice(at, 0, ...m.bytes);
      if (m.op === "delete") b.splice(at, m.length);
      if (m.op === "repeat") b.splice(at, 0, ...Array(m.times).fill(b.slice(at, at + m.length)).flat());
      if (m.op === "truncate") b = b.slice(0, at);
    }
    return Uint8Array.from(b);
  };
  // SGF-ish and line-format token soups reach deeper into the parsers than random bytes.
  const tokens = ["(", ")", ";", "[", "]", "\\", "B[aa]", "W[ss]", "AB[aa:cc]", "SZ[19]", "SZ[52]", "SZ[3:4]", "KM[x]",
    "C[", "LB[aa:", "XVNCAPB[", "PL[W]", "[tt]", "\n", "\r\n", " ", "あ", "\\HS\n", "\\[GIBOKIND=Global\\]\n",
    "STO 0 1 1 3 3\n", "[Header]\n", "[Data]\n", "PM01BB\n", "GI\n", "Hdcp=2\n", "Size=19\n", "=", ","];
  const soup = fc.array(fc.constantFrom(...tokens), { maxLength: 300 }).map((t) => new TextEncoder().encode(t.join("")));

  const input = fc.oneof(
    { weight: 2, arbitrary: fc.tuple(fc.uint8Array({ maxLength: 2048 }), fc.constantFrom(...names)) },
    { weight: 4, arbitrary: fc.tuple(fc.constantFrom(...seeds), fc.array(mutation, { minLength: 1, maxLength: 6 }))
      .map(([seed, ops]) => [mutate(seed.bytes, ops), seed.name]) },
    { weight: 3, arbitrary: fc.tuple(soup, fc.constantFrom(...names)) },
  );
  const encoding = fc.oneof({ weight: 8, arbitrary: fc.constant("auto") },
    { weight: 1, arbitrary: fc.constantFrom("shift_jis", "gb18030", "euc-kr", "utf-16le", "big5", "nonsense", "") });

  const deadline = Date.now() + workerData.seconds * 1000;
  let runs = 0;
  let failure = null;
  try {
    while (Date.now() < deadline) {
      fc.assert(fc.property(input, encoding, ([bytes, name], enc) => {
        runs++;
        load(bytes, name, enc);
      }), { numRuns: 200, seed: Date.now() ^ runs });
    }
  } catch (e) {
    failure = String(e.message ?? e);
  }
  parentPort.postMessage({ done: true, runs, failure });
}
