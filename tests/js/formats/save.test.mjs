import { test, afterEach } from "node:test";
import assert from "node:assert/strict";
import { save, saveAs, base64Of } from "../../../web/formats/save.js";

// The save operation reads the page's globals; each test installs the ones it needs.
const installed = [];
function install(name, value) {
  installed.push([name, Object.getOwnPropertyDescriptor(globalThis, name)]);
  Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });
}
afterEach(() => {
  while (installed.length > 0) {
    const [name, descriptor] = installed.pop();
    if (descriptor) Object.defineProperty(globalThis, name, descriptor);
    else delete globalThis[name];
  }
});

function watchEvents() {
  const events = [];
  install("dispatchEvent", (event) => events.push(event.type));
  return events;
}

function fakeDownload() {
  const links = [];
  install("document", {
    createElement: () => {
      const link = { style: {}, click() { links.push({ href: link.href, download: link.download }); }, remove() {} };
      return link;
    },
    body: { append() {} },
  });
  return links;
}

const named = (name) => Object.assign(new Error(name), { name });
const blob = new Blob([Uint8Array.of(0, 1, 255)], { type: "application/octet-stream" });

test("save through the desktop host", async () => {
  const events = watchEvents();
  const calls = [];
  let answer = { saved: true };
  install("zelvoHost", { invoke: async (command, args) => { calls.push([command, args]); return answer; } });
  assert.equal(await save(blob, "棋譜.SGF"), true);
  assert.deepEqual(calls, [["desktop_save", { name: "棋譜.SGF", base64: "AAH/" }]]);
  assert.deepEqual(events, ["rove-record-saved"]);
  answer = { saved: false };
  assert.equal(await save(blob, "a.sgf"), false);
  answer = { saved: true };
  assert.equal(await save(blob, "盤面.png"), true);
  assert.deepEqual(events, ["rove-record-saved"], "no event for a cancel or a non-SGF file");
  install("zelvoHost", { invoke: async () => { throw "ファイルが大きすぎます"; } });
  await assert.rejects(save(blob, "a.sgf"), { message: "ファイルが大きすぎます" });
});

test("saveAs names the written file: the host's, the picker's, or the offered name of a download", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  watchEvents();
  const answers = [
    [{ saved: true, name: "選んだ.gif" }, { saved: true, name: "選んだ.gif", downloaded: false }],
    [{ saved: true }, { saved: true, name: "手順.gif", downloaded: false }],
    [{ saved: false }, { saved: false, name: null, downloaded: false }],
  ];
  for (const [answer, outcome] of answers) {
    install("zelvoHost", { invoke: async () => answer });
    assert.deepEqual(await saveAs(blob, "手順.gif"), outcome, JSON.stringify(answer));
  }
  delete globalThis.zelvoHost;
  install("showSaveFilePicker", async () => ({ name: "b.png", createWritable: async () => ({ write: async () => {}, close: async () => {} }) }));
  assert.deepEqual(await saveAs(blob, "盤面.png"), { saved: true, name: "b.png", downloaded: false });
  install("showSaveFilePicker", undefined);
  fakeDownload();
  assert.deepEqual(await saveAs(blob, "盤面.png"), { saved: true, name: "盤面.png", downloaded: true });
});

test("base64 of bytes matches the standard encoding across slice boundaries", () => {
  for (const length of [0, 1, 2, 3, 0x8000 - 1, 0x8000, 0x8000 * 2 + 5]) {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 7919 + 13) & 255);
    assert.equal(base64Of(bytes), Buffer.from(bytes).toString("base64"), String(length));
  }
});

test("save through the browser's picker, with fall-through to a download", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const events = watchEvents();
  const links = fakeDownload();
  const written = [];
  let failure = null;
  install("showSaveFilePicker", async (options) => {
    if (failure) throw failure;
    return {
      createWritable: async () => ({
        write: async (data) => written.push([options.suggestedName, data]),
        close: async () => written.push("closed"),
      }),
    };
  });
  assert.equal(await save(blob, "本譜.sgf"), true);
  assert.deepEqual(written, [["本譜.sgf", blob], "closed"]);
  assert.deepEqual(events, ["rove-record-saved"]);

  failure = named("AbortError");
  assert.equal(await save(blob, "本譜.sgf"), false);
  assert.equal(links.length, 0);
  for (const name of ["SecurityError", "NotAllowedError", "TypeError"]) {
    failure = named(name);
    assert.equal(await save(blob, "x.gif"), true, name);
  }
  assert.deepEqual(links.map((l) => l.download), ["x.gif", "x.gif", "x.gif"]);
  failure = named("InvalidStateError");
  await assert.rejects(save(blob, "x.sgf"), { name: "InvalidStateError" });
  assert.deepEqual(events, ["rove-record-saved"]);
});

test("save as a download when nothing else exists; the address is released after 60 s", async (t) => {
  t.mock.timers.enable({ apis: ["setTimeout"] });
  const events = watchEvents();
  const links = fakeDownload();
  const revoked = [];
  const create = URL.createObjectURL;
  const revoke = URL.revokeObjectURL;
  URL.createObjectURL = () => "blob:test-1";
  URL.revokeObjectURL = (url) => revoked.push(url);
  try {
    assert.equal(await save(blob, "a.Sgf"), true);
    assert.deepEqual(links, [{ href: "blob:test-1", download: "a.Sgf" }]);
    assert.deepEqual(events, ["rove-record-saved"]);
    t.mock.timers.tick(59999);
    assert.deepEqual(revoked, []);
    t.mock.timers.tick(1);
    assert.deepEqual(revoked, ["blob:test-1"]);
  } finally {
    URL.createObjectURL = create;
    URL.revokeObjectURL = revoke;
  }
});
