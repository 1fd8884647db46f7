// The installed tree (`cmake --install`, DESTDIR honoured): every file in its place, the desktop
// entry, AppStream metainfo and manual pages pass their validators, the MIME types name the record
// files and the desktop entry opens them, and the entry's Exec line starts the installed program
// with a file under Xvfb.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { startDesktop, ZELVO_BIN } from "../support/desktop.mjs";
import { waitFor } from "./host-tools.mjs";

const BUILD = path.resolve(path.dirname(ZELVO_BIN), "..");
const ID = "app.zelvo.desktop";
const ICON_SIZES = [16, 24, 32, 48, 64, 128, 256, 512];
const TYPES = ["application/x-go-sgf", "application/x-go-ngf", "application/x-go-ugf", "application/x-go-gib",
  "application/x-go-mgt"];

let dir;
let root; // DESTDIR
let usr; // DESTDIR + prefix

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: "utf8", ...options });
  if (result.error) throw result.error;
  return result;
}

const built = fs.existsSync(path.join(BUILD, "CMakeCache.txt"));
const skip = built ? false : `no CMake build folder at ${BUILD} to install from (ZELVO_BIN is not a build)`;

before(() => {
  if (skip) return;
  dir = fs.mkdtempSync(path.join(os.tmpdir(), "zelvo-install-"));
  root = path.join(dir, "root");
  usr = path.join(root, "usr");
  const installed = run("cmake", ["--install", BUILD, "--prefix", "/usr"], { env: { ...process.env, DESTDIR: root } });
  assert.equal(installed.status, 0, installed.stderr);
});

after(() => dir && fs.rmSync(dir, { recursive: true, force: true }));

test("the install puts the program and its desktop files under DESTDIR and the prefix", { skip }, () => {
  const files = [];
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      const full = path.join(folder, entry.name);
      if (entry.isDirectory()) walk(full);
      else files.push(path.relative(root, full));
    }
  };
  walk(root);
  assert.deepEqual(files.sort(), [
    "usr/bin/zelvo",
    `usr/share/applications/${ID}.desktop`,
    "usr/share/doc/zelvo/copyright",
    ...ICON_SIZES.map((n) => `usr/share/icons/hicolor/${n}x${n}/apps/${ID}.png`),
    `usr/share/icons/hicolor/scalable/apps/${ID}.svg`,
    "usr/share/man/man1/zelvo-analyze.1.gz",
    "usr/share/man/man1/zelvo-serve.1.gz",
    "usr/share/man/man1/zelvo.1.gz",
    `usr/share/metainfo/${ID}.metainfo.xml`,
    `usr/share/mime/packages/${ID}.xml`,
  ].sort());
  // Each PNG is drawn at its folder's size (width and height from the PNG header).
  for (const n of ICON_SIZES) {
    const png = fs.readFileSync(path.join(usr, `share/icons/hicolor/${n}x${n}/apps/${ID}.png`));
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [n, n], `${n}x${n}`);
  }
  const version = run(path.join(usr, "bin", "zelvo"), ["--version"]);
  assert.equal(version.stdout, "Zelvo 0.7.0\n");
  assert.match(run(path.join(usr, "bin", "zelvo"), ["--help"]).stdout, /^ {2}serve {5}/m);

  // Any other prefix, without DESTDIR.
  const prefix = path.join(dir, "opt", "zelvo");
  assert.equal(run("cmake", ["--install", BUILD, "--prefix", prefix]).status, 0);
  assert.ok(fs.statSync(path.join(prefix, "bin", "zelvo")).mode & 0o111);
  assert.ok(fs.existsSync(path.join(prefix, "share", "applications", `${ID}.desktop`)));
});

test("the desktop entry, the metainfo and the manual pages pass their validators", { skip }, () => {
  const entry = run("desktop-file-validate", [path.join(usr, "share/applications", `${ID}.desktop`)]);
  assert.deepEqual([entry.status, entry.stdout + entry.stderr], [0, ""]);
  const metainfo = run("appstreamcli", ["validate", "--no-net", "--pedantic",
    path.join(usr, "share/metainfo", `${ID}.metainfo.xml`)]);
  assert.equal(metainfo.status, 0, metainfo.stdout + metainfo.stderr);
  // The tree as a whole: the metainfo's launchable names the installed desktop entry.
  const tree = run("appstreamcli", ["validate-tree", "--no-net", root]);
  assert.equal(tree.status, 0, tree.stdout + tree.stderr);
  for (const page of ["zelvo.1.gz", "zelvo-serve.1.gz", "zelvo-analyze.1.gz"]) {
    const man = run("man", ["--warnings", "-E", "UTF-8", "-l", path.join(usr, "share/man/man1", page)], {
      env: { ...process.env, LC_ALL: "C.UTF-8", MANWIDTH: "80", MANROFFSEQ: "" },
    });
    assert.deepEqual([man.status, man.stderr], [0, ""], page);
    const expected = { "zelvo.1.gz": /zelvo serve/, "zelvo-serve.1.gz": /--ip ADDR/, "zelvo-analyze.1.gz": /--visits N/ };
    assert.match(man.stdout, expected[page], page);
  }
});

test("the MIME types name the record files, by name and by content, and the entry opens them", { skip }, () => {
  // A data folder as a system has it: the shared types plus ours, with the caches built.
  const data = path.join(dir, "data");
  fs.mkdirSync(path.join(data, "mime", "packages"), { recursive: true });
  fs.copyFileSync("/usr/share/mime/packages/freedesktop.org.xml", path.join(data, "mime/packages/freedesktop.org.xml"));
  fs.copyFileSync(path.join(usr, "share/mime/packages", `${ID}.xml`), path.join(data, "mime/packages", `${ID}.xml`));
  execFileSync("update-mime-database", [path.join(data, "mime")], { stdio: "pipe" });
  fs.cpSync(path.join(usr, "share/applications"), path.join(data, "applications"), { recursive: true });
  execFileSync("update-desktop-database", [path.join(data, "applications")], { stdio: "pipe" });
  // The entry is offered only when its TryExec program is on PATH.
  const env = { ...process.env, XDG_DATA_HOME: data, XDG_DATA_DIRS: data, XDG_CONFIG_HOME: path.join(dir, "config"),
    XDG_CONFIG_DIRS: path.join(dir, "config"), PATH: `${path.join(usr, "bin")}:${process.env.PATH}` };

  const samples = path.join(dir, "samples");
  fs.mkdirSync(samples);
  const cases = [
    ["対局 1.SGF", "(;GM[1]FF[4]SZ[19])", "application/x-go-sgf"],
    ["no name", "(;GM[1]SZ[9];B[ee])", "application/x-go-sgf"],
    ["marked", "\ufeff(;GM[1])", "application/x-go-sgf"],
    ["a.ngf", "x", "application/x-go-ngf"],
    ["a.ugf", "x", "application/x-go-ugf"],
    ["a.UGI", "x", "application/x-go-ugf"],
    ["a.gib", "x", "application/x-go-gib"],
    ["a.mgt", "x", "application/x-go-mgt"],
    ["plain", "(x)", "text/plain"],
  ];
  for (const [name, text, type] of cases) {
    fs.writeFileSync(path.join(samples, name), text);
    const info = execFileSync("gio", ["info", "-a", "standard::content-type", path.join(samples, name)], { env });
    assert.match(String(info), new RegExp(`standard::content-type: ${type.replace(/[+/]/g, "\\$&")}\n`), name);
  }
  for (const type of TYPES) {
    const mime = String(execFileSync("gio", ["mime", type], { env }));
    assert.match(mime, new RegExp(`^Default application for .${type}.: ${ID}\\.desktop$`, "m"), type);
  }
});

test("the desktop entry's Exec line starts the installed program with a file", { skip }, async () => {
  const entry = fs.readFileSync(path.join(usr, "share/applications", `${ID}.desktop`), "utf8");
  const exec = entry.match(/^Exec=(.*)$/m)[1].split(" ");
  assert.deepEqual(exec, ["zelvo", "%f"]);
  const folder = path.join(dir, "棋譜 集");
  fs.mkdirSync(folder);
  const record = path.join(folder, "対局 2.sgf");
  fs.writeFileSync(record, "(;GM[1]FF[4]SZ[13];B[gg];W[dd];B[jj])");
  // The desktop finds the program on PATH and puts the file's path in place of %f.
  const bin = path.join(usr, "bin", exec[0]);
  const d = await startDesktop({ bin, args: exec.slice(1).map((arg) => (arg === "%f" ? record : arg)) });
  try {
    assert.equal(await waitFor(d, `return document.getElementById("record-title").textContent === "対局 2"`, 15000), true);
    assert.equal(await d.eval(`return GoSgf.write((await import("/editor/state.js")).S.root)`),
      "(;GM[1]FF[4]SZ[13];B[gg];W[dd];B[jj])\n");
  } finally {
    await d.stop();
  }
});
