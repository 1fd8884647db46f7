// `zelvo analyze` against the test engine's analysis mode: a folder of records analysed without a
// window, archives the page's reader accepts, skips and resumes, stops, bad input and exit status.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { ZELVO_BIN, startDesktop } from "../support/desktop.mjs";
import { shippedChecked } from "./analysis-tools.mjs";
import { readArchive } from "../../web/analysis/archive.js";
import { recordSnapshot } from "../../web/analysis/analyze-kit.js";

const ENGINE = process.env.ZELVO_TEST_ENGINE || path.resolve(path.dirname(ZELVO_BIN), "../tests/test-engine/zelvo-test-engine");
const FORMATS = path.resolve(import.meta.dirname, "../fixtures/formats");

function home() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-analyze-"));
  fs.mkdirSync(path.join(dir, "home"));
  return dir;
}

/** Runs `zelvo analyze ARGS` in `dir`; `during(child, output)` may act while it runs. */
function analyze(dir, args, { mode = "", during, engine = ["--exe", ENGINE, "--model", ENGINE], configHome = "" } = {}) {
  return new Promise((resolve) => {
    const child = spawn(ZELVO_BIN, ["analyze", ...engine, ...args], {
      cwd: dir,
      env: { ...process.env, HOME: path.join(dir, "home"), XDG_CONFIG_HOME: configHome, XDG_CACHE_HOME: "",
        XDG_RUNTIME_DIR: "", ZELVO_TEST_ENGINE_MODE: mode },
    });
    const output = { stdout: "", stderr: "" };
    child.stdout.on("data", (d) => (output.stdout += d));
    child.stderr.on("data", (d) => (output.stderr += d));
    child.on("exit", (code) => resolve({ code, ...output }));
    during?.(child, output);
  });
}

const archiveOf = (file) => readArchive(fs.readFileSync(file + ".rove-analysis.json", "utf8"));

function write(dir, name, text) {
  fs.mkdirSync(path.dirname(path.join(dir, name)), { recursive: true });
  fs.writeFileSync(path.join(dir, name), text);
}

test("a folder: every record analysed into an archive the page reads, the rest listed, a second run skips", { timeout: 120000 }, async () => {
  const dir = home();
  write(dir, "games/chinese.sgf", "(;GM[1]FF[4]SZ[9]KM[7]RU[Chinese];B[ee];W[cc];B[gg];W[gc])");
  write(dir, "games/sub/handicap.sgf", "(;GM[1]FF[4]SZ[19]HA[2]AB[dd][pp];W[dp];B[pd])");
  write(dir, "games/sub/empty.sgf", "(;GM[1]FF[4]SZ[13])");
  write(dir, "games/setup.sgf", "(;GM[1]SZ[9];B[ee];AW[aa];W[cc])");
  write(dir, "games/broken.sgf", "(;GM[1]SZ[9];B[zz");
  write(dir, "games/diagram.sgf", "(;GM[1]SZ[9]AB[aa][bb]AW[cc]PL[W])");
  write(dir, "games/long.sgf", `(;GM[1]SZ[19]${";B[];W[]".repeat(2500)})`);
  write(dir, "games/notes.txt", "not a record");
  for (const name of ["sample.gib", "old.ngf", "sample.ugf"]) fs.copyFileSync(path.join(FORMATS, name), path.join(dir, "games", name));
  fs.symlinkSync("..", path.join(dir, "games/sub/loop"));

  const first = await analyze(dir, ["games"]);
  assert.equal(first.code, 1, first.stderr);
  const chinese = archiveOf(path.join(dir, "games/chinese.sgf"));
  assert.equal(chinese.rules, "chinese");
  assert.deepEqual(chinese.results.map((r) => r.index), [0, 1, 2, 3, 4]);
  assert.equal(chinese.timing.mode, "visits");
  assert.equal(chinese.engine.version, "1.17.2");
  const handicap = archiveOf(path.join(dir, "games/sub/handicap.sgf"));
  assert.equal(handicap.snapshot.komi, 0.5);
  assert.equal(handicap.results.length, 3);
  assert.equal(archiveOf(path.join(dir, "games/sub/empty.sgf")).results.length, 1);
  assert.equal(archiveOf(path.join(dir, "games/diagram.sgf")).results[0].turn, "W");
  // Other formats and encodings are read as the page reads them (its TextDecoder against the
  // program's stand-in).
  for (const name of ["sample.gib", "old.ngf", "sample.ugf"]) {
    const file = path.join(dir, "games", name);
    const archive = archiveOf(file);
    assert.equal(archive.snapshot.sgf, recordSnapshot(fs.readFileSync(file), name).snapshot.sgf, name);
    assert.equal(archive.results.length, archive.snapshot.path.length + 1, name);
  }
  // The reader's and the plan's messages name the records that were not analysed.
  assert.match(first.stderr, /broken\.sgf: SGFの/);
  assert.match(first.stderr, /setup\.sgf: 途中で配置石・手番を変更した棋譜の全局解析には未対応です/);
  assert.match(first.stderr, /long\.sgf: 全局解析は2000局面以内で指定してください。/);
  assert.match(first.stdout, /loop: folder already searched/);
  assert.match(first.stdout, /1 file\(s\) in the folders are not records/);
  assert.ok(!fs.existsSync(path.join(dir, "games/broken.sgf.rove-analysis.json")));

  const second = await analyze(dir, ["games/chinese.sgf", "games/sub/handicap.sgf"]);
  assert.equal(second.code, 0, second.stderr);
  assert.match(second.stdout, /chinese\.sgf: archive up to date, skipped/);
  assert.match(second.stdout, /handicap\.sgf: archive up to date, skipped/);
  // Another budget is another analysis; a changed record too.
  write(dir, "games/chinese.sgf", "(;GM[1]FF[4]SZ[9]KM[7]RU[Chinese];B[ee];W[cc])");
  const third = await analyze(dir, ["--visits", "50", "--out", "out", "games/chinese.sgf"]);
  assert.equal(third.code, 0, third.stderr);
  assert.equal(readArchive(fs.readFileSync(path.join(dir, "out/chinese.sgf.rove-analysis.json"), "utf8")).results.length, 3);
});

test("Ctrl+C writes the finished positions and the next run analyses only the missing ones", { timeout: 120000 }, async () => {
  const dir = home();
  const moves = Array.from({ length: 30 }, (_, i) => `;${i % 2 ? "W" : "B"}[${"abcdefghi"[i % 9]}${"abcdefghi"[Math.floor(i / 9) * 2 % 9]}]`).join("");
  write(dir, "a.sgf", "(;GM[1]SZ[9];B[ee])");
  write(dir, "long.sgf", `(;GM[1]SZ[9]${moves})`);
  const stopped = await analyze(dir, ["."], {
    mode: "visit-us=3000",
    during: (child, output) => {
      const timer = setInterval(() => {
        // Once the short game is written, part of the long one is done too.
        if (/analysed \.\/a\.sgf/.test(output.stdout)) {
          clearInterval(timer);
          setTimeout(() => child.kill("SIGINT"), 1500);
        }
      }, 50);
      child.on("exit", () => clearInterval(timer));
    },
  });
  assert.equal(stopped.code, 130, stopped.stderr);
  assert.match(stopped.stdout, /long\.sgf: stopped, \d+ of 31 positions/);
  const partial = fs.existsSync(path.join(dir, "long.sgf.rove-analysis.json"))
    ? archiveOf(path.join(dir, "long.sgf")).results.length : 0;
  assert.ok(partial < 31);

  const resumed = await analyze(dir, ["long.sgf"]);
  assert.equal(resumed.code, 0, resumed.stderr);
  if (partial > 0) assert.match(resumed.stdout, new RegExp(`resuming, ${partial} of 31 positions`));
  assert.match(resumed.stdout, new RegExp(`analysed long\\.sgf: ${31 - partial} positions`));
  assert.deepEqual(archiveOf(path.join(dir, "long.sgf")).results.map((r) => r.index), [...Array(31).keys()]);
});

test("an engine that dies keeps the finished positions; an unwritable --out and bad options stop before any work", { timeout: 120000 }, async () => {
  const dir = home();
  write(dir, "a.sgf", "(;GM[1]SZ[9];B[ee];W[cc];B[gg];W[gc];B[cg])");
  const died = await analyze(dir, ["a.sgf"], { mode: "die-in-analysis=3" });
  assert.equal(died.code, 1);
  assert.match(died.stderr, /a\.sgf: KataGo's analysis engine ended/);
  assert.equal(archiveOf(path.join(dir, "a.sgf")).results.length, 3);

  write(dir, "file", "x");
  const out = await analyze(dir, ["--out", "file/out", "a.sgf"]);
  assert.equal(out.code, 1);
  assert.match(out.stderr, /cannot write to the folder file\/out/);

  for (const args of [["--visits", "0", "a.sgf"], ["--visits", "5", "--seconds", "1", "a.sgf"], ["--frobnicate"], []]) {
    const bad = await analyze(dir, args);
    assert.equal(bad.code, 2, args.join(" "));
    assert.match(bad.stderr, /Try 'zelvo analyze --help'/);
  }
});

test("two runs at once over the same records: each record analysed by one of them, every archive whole", { timeout: 120000 }, async () => {
  const dir = home();
  for (let g = 0; g < 4; g++) write(dir, `games/g${g}.sgf`, `(;GM[1]SZ[9];B[${"abcd"[g]}a];W[ee];B[gg])`);
  const runs = await Promise.all([0, 1].map(() => analyze(dir, ["games"], { mode: "visit-us=2000" })));
  for (let g = 0; g < 4; g++) {
    assert.deepEqual(archiveOf(path.join(dir, `games/g${g}.sgf`)).results.map((r) => r.index), [0, 1, 2, 3]);
  }
  assert.deepEqual(fs.readdirSync(path.join(dir, "games")).filter((f) => f.includes(".tmp-")), []);
  const analysed = runs.map((r) => (r.stdout.match(/^analysed /gm) ?? []).length);
  assert.equal(analysed[0] + analysed[1], 4, runs.map((r) => r.stdout + r.stderr).join("\n"));
  // A record the other run held is named, and that run's exit status says it was not analysed here.
  for (const r of runs) {
    const held = (r.stderr.match(/another zelvo analyze is working on it/g) ?? []).length;
    const fresh = (r.stdout.match(/archive up to date, skipped/g) ?? []).length;
    assert.equal(held + fresh + (r.stdout.match(/^analysed /gm) ?? []).length, 4);
    assert.equal(r.code, held > 0 ? 1 : 0);
  }
});

test("the window's engine list: --engine NAME picks an entry, no option the one last started", { timeout: 180000 }, async () => {
  const dir = home();
  write(dir, "a.sgf", "(;GM[1]SZ[9];B[ee])");
  write(dir, "b.sgf", "(;GM[1]SZ[9];B[cc])");
  const configHome = path.join(dir, "config");
  fs.mkdirSync(configHome);
  const entry = { id: "rove-test", name: "テスト用エンジン", kind: "katago", exe: ENGINE, model: ENGINE, config: "",
    workdir: "", extraArgs: [] };
  const d = await startDesktop({ configHome });
  try {
    await shippedChecked(d);
    await d.eval(`localStorage.setItem("rove-engine-profiles-v1", ${JSON.stringify(JSON.stringify([entry]))});
      localStorage.setItem("rove-engine-paths-v1", ${JSON.stringify(JSON.stringify({ ...entry, id: undefined, name: undefined }))});
      return true`);
    // The page's storage reaches its file a little later: wait until the command finds the entry.
    let named;
    for (const end = Date.now() + 60000; Date.now() < end;) {
      named = await analyze(dir, ["a.sgf"], { engine: ["--engine", "テスト用エンジン"], configHome });
      if (named.code === 0) break;
      await new Promise((r) => setTimeout(r, 500));
    }
    assert.equal(named.code, 0, named.stderr);
    assert.match(named.stdout, /analysed a\.sgf/);
    const last = await analyze(dir, ["b.sgf"], { engine: [], configHome });
    assert.equal(last.code, 0, last.stderr);
    assert.match(last.stdout, /analysed b\.sgf/);
    const unknown = await analyze(dir, ["a.sgf"], { engine: ["--engine", "ほか"], configHome });
    assert.equal(unknown.code, 1);
    assert.match(unknown.stderr, /no engine registered in the window under the name "ほか" \(registered: テスト用エンジン\)/);
  } finally {
    await d.stop();
  }
});

test("--help documents the command and zelvo --help lists it", async () => {
  const dir = home();
  const help = await analyze(dir, ["--help"]);
  assert.equal(help.code, 0);
  for (const word of ["--visits", "--seconds", "--out", "--exe", "Ctrl+C", "exit status"]) assert.ok(help.stdout.includes(word), word);
  const top = await new Promise((resolve) => {
    const child = spawn(ZELVO_BIN, ["--help"]);
    let text = "";
    child.stdout.on("data", (d) => (text += d));
    child.on("exit", () => resolve(text));
  });
  assert.match(top, /analyze +analyse many game records/);
});
