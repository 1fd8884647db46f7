// The engine settings form driven as a user would: typing, clicking, dragging, reloading.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserSuite } from "../support/chromium.mjs";

const suite = browserSuite({ extra: { "/favicon.ico": ["image/x-icon", ""] } });

/** A fresh page; `host` (a function source) becomes window.zelvoHost's invoke when given. */
async function open(host, storage = {}) {
  const page = await suite.browser.context.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => { if (m.type() === "error") errors.push(m.text()); });
  await page.addInitScript(({ host, storage }) => {
    if (!sessionStorage.getItem("seeded")) {
      localStorage.clear();
      for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
      sessionStorage.setItem("seeded", "1");
      // The form alone: the shipped engine's automatic start is tested with the analysis pane.
      sessionStorage.setItem("rove-bundled-autostarted", "1");
    }
    window.profileEvents = 0;
    window.addEventListener("rove-engine-profiles", () => { window.profileEvents += 1; });
    if (host) {
      window.hostCalls = [];
      // eslint-disable-next-line no-new-func
      const reply = new Function(`return (${host})`)();
      window.zelvoHost = { invoke: async (name, args) => { window.hostCalls.push([name, args]); return reply(name, args); },
        platform: localStorage.getItem("test-platform") ?? "linux" };
    }
  }, { host: host ? String(host) : null, storage });
  await page.goto(suite.server.url);
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  await page.click("#tab-engine");
  return { page, errors };
}

const message = (page) => page.locator("#engine-message");
const names = (page) => page.evaluate(() => JSON.parse(localStorage.getItem("rove-engine-profiles-v1") ?? "[]").map((e) => e.name));

async function reload(page) {
  await page.reload();
  await page.waitForFunction(() => document.documentElement.dataset.ready === "true");
  await page.click("#tab-engine");
}

async function type(page, id, text) {
  await page.locator(`#${id}`).fill("");
  await page.locator(`#${id}`).focus();
  if (text) await page.keyboard.type(text);
}

async function register(page, name, exe, model) {
  await page.click("#engine-new");
  await page.keyboard.type(exe); // "新規" leaves the focus on the executable field
  await type(page, "engine-model", model);
  await type(page, "engine-name", name);
  await page.click("#engine-save");
  await assert.doesNotReject(message(page).getByText(`「${name}」を保存しました。次回もリストから選べます。`).waitFor());
}

test("the analysis pane names the registration chosen in the form before any engine runs", async () => {
  const { page, errors } = await open(null);
  await register(page, "Mine", "/k/katago", "/k/m.gz");
  await page.waitForFunction(() => document.querySelector("#engine-active-name").textContent === "Mine");
  await register(page, "Other", "/o/katago", "/o/m.gz");
  await page.selectOption("#engine-profile", { label: "Mine" });
  await page.waitForFunction(() => document.querySelector("#engine-active-name").textContent === "Mine");
  await page.selectOption("#engine-profile", { label: "新しく登録する" });
  // An empty form before any start reads as nothing connected.
  await page.waitForFunction(() => document.querySelector("#engine-active-name").textContent === "未接続");
  assert.equal(await page.locator("#engine-state").textContent(), "未接続");
  assert.deepEqual(errors, []);
  await page.close();
});

test("saving checks the form and stores nothing on each refusal", async () => {
  const { page, errors } = await open();
  await page.locator("#engine-more summary").click();
  const cases = [
    [{ name: "", exe: "/e", model: "/m", args: "-x \"open" }, "追加引数の引用符を閉じてください。"],
    [{ name: "  ", exe: "/e", model: "/m", args: "" }, "エンジンの名前を入力してください。"],
    [{ name: "A", exe: "", model: "/m", args: "" }, "実行ファイルとモデルを指定してください。cfgは省略できます。"],
    [{ name: "A", exe: "/e", model: "\"\"", args: "" }, "実行ファイルとモデルを指定してください。cfgは省略できます。"],
  ];
  for (const [form, want] of cases) {
    await type(page, "engine-name", form.name);
    await type(page, "engine-exe", form.exe);
    await type(page, "engine-model", form.model);
    await type(page, "engine-extraArgs", form.args);
    await page.click("#engine-save");
    assert.equal(await message(page).textContent(), want, JSON.stringify(form));
    assert.deepEqual(await names(page), []);
  }
  // The empty name puts the focus on the name field.
  await type(page, "engine-name", "");
  await page.click("#engine-save");
  assert.equal(await page.evaluate(() => document.activeElement.id), "engine-name");

  await register(page, "A", "/opt/a/katago", "/opt/a/m.bin.gz");
  await register(page, "B", "/opt/b/katago", "/opt/b/m.bin.gz");
  await page.click("#engine-new");
  await type(page, "engine-exe", "/x");
  await type(page, "engine-model", "/y");
  await type(page, "engine-name", "A");
  await page.click("#engine-save");
  assert.equal(await message(page).textContent(),
    "同じ名前が登録されています。別の名前にするか、リストからその設定を選んで更新してください。");
  assert.deepEqual(await names(page), ["A", "B"]);
  assert.equal(await page.locator("#engine-profile-count").textContent(), "登録 2 件");

  // A storage that refuses leaves the list as it was.
  await page.evaluate(() => { Storage.prototype.setItem = () => { throw new Error("quota"); }; });
  await type(page, "engine-name", "C");
  const before = await page.evaluate(() => window.profileEvents);
  await page.click("#engine-save");
  assert.equal(await message(page).textContent(), "保存できませんでした。ブラウザーの保存容量や設定を確認してください。");
  assert.equal(await page.locator("#engine-profile-count").textContent(), "登録 2 件");
  assert.equal(await page.evaluate(() => window.profileEvents), before);
  assert.deepEqual(errors, []);
  await page.close();
});

test("entries are chosen, updated in place, reordered, deleted and kept across a reload", async () => {
  const { page, errors } = await open();
  for (const n of ["A", "B", "C", "D"]) await register(page, n, `/opt/${n}/katago`, `/opt/${n}/m.bin.gz`);
  assert.equal(await page.evaluate(() => window.profileEvents), 4);

  // Choose A from the selector, change its arguments and configuration, save under its own name.
  await page.selectOption("#engine-profile", { label: "A" });
  assert.equal(await message(page).textContent(), "「A」を読み込みました。上部の起動／再起動ボタンで反映します。");
  assert.equal(await page.locator("#engine-exe").inputValue(), "/opt/A/katago");
  assert.equal(await page.locator("#engine-save").textContent(), "登録を更新");
  await page.click("#engine-edit");
  assert.equal(await page.locator("#engine-save").textContent(), "編集内容を保存");
  assert.match(await message(page).textContent(), /^名前・実行ファイル・モデル・cfgを変更し/);
  await type(page, "engine-config", '"/opt/A/my cfg.cfg"');
  await type(page, "engine-extraArgs", "-override-config maxVisits=2000\n\"C:/with space/x\"");
  await page.click("#engine-save");
  await message(page).getByText("「A」を保存しました。").waitFor();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("rove-engine-profiles-v1"))[0]);
  assert.equal(stored.name, "A");
  assert.equal(stored.config, "/opt/A/my cfg.cfg");
  assert.deepEqual(stored.extraArgs, ["-override-config", "maxVisits=2000", "C:/with space/x"]);
  assert.equal(stored.userEdited, true);
  assert.match(stored.id, /^rove-[0-9a-z]+-[0-9a-z]{1,8}$/);

  // First entry down twice puts it third; the fourth dragged onto the first puts it first.
  const row = (name) => page.locator(".engine-row", { hasText: `☰ ${name}` });
  await row("A").locator(".engine-down").click();
  await row("A").locator(".engine-down").click();
  assert.deepEqual(await names(page), ["B", "C", "A", "D"]);
  assert.equal(await message(page).textContent(), "エンジンの並び順を保存しました。");
  await row("D").dragTo(row("B"));
  await page.waitForFunction(() => document.querySelector(".engine-row").textContent.includes("D"));
  assert.deepEqual(await names(page), ["D", "B", "C", "A"]);
  assert.equal(await row("D").locator(".engine-up").isDisabled(), true);
  assert.equal(await row("A").locator(".engine-down").isDisabled(), true);

  // A click on a row chooses it; the form shows the arguments one per line.
  await row("A").locator(".engine-row-name").click();
  assert.equal(await page.locator("#engine-extraArgs").inputValue(), "-override-config\nmaxVisits=2000\nC:/with space/x");

  await row("C").locator(".engine-row-name").click();
  await page.click("#engine-delete");
  await page.locator("#app-confirm-dialog").getByRole("button", { name: "削除する" }).click();
  await message(page).getByText("登録を削除しました。入力欄のパスと端末内のファイルは残しています。").waitFor();
  assert.deepEqual(await names(page), ["D", "B", "A"]);
  assert.equal(await page.locator("#engine-name").inputValue(), "");
  assert.equal(await page.locator("#engine-profile").inputValue(), "");

  // The last started registration fills the form at load and picks its entry.
  await page.evaluate(() => localStorage.setItem("rove-engine-paths-v1", JSON.stringify(
    { kind: "katago", exe: "/opt/B/katago", model: "/opt/B/m.bin.gz", config: "", workdir: "", extraArgs: [] })));
  await reload(page);
  assert.equal(await page.locator("#engine-profile-count").textContent(), "登録 3 件");
  assert.deepEqual(await page.locator(".engine-row-name").allTextContents(), ["☰ D", "☰ B", "☰ A"]);
  assert.equal(await page.locator("#engine-name").inputValue(), "B");
  assert.equal(await page.locator("#engine-profile option:checked").textContent(), "B");
  assert.deepEqual(errors, []);
  await page.close();
});

const defaultsReply = (name, args) => {
  if (args.action === "pick") {
    if (args.payload.kind === "config") throw "ファイルが見つかりません";
    return { path: `/picked/${args.payload.kind}` };
  }
  if (args.action !== "defaults") throw "unexpected";
  const missing = JSON.parse(localStorage.getItem("test-missing") ?? "[]");
  return { config: "/app/engines/eigen/default_gtp.cfg", exe: "/app/engines/eigen/katago.exe", missing,
    model: "/app/engines/eigen/model.bin.gz", name: localStorage.getItem("test-name") ?? "KataGo Eigen（CPU）" };
};

test("the shipped engine is offered first, reports missing files, and stays away once deleted", async () => {
  const other = { id: "rove-x-1", name: "Mine", kind: "katago", exe: "/m/katago", model: "/m/m.gz", config: "" };
  const former = { id: "bundled-eigen", name: "KataGo Eigen（CPU・標準）", exe: "/old/katago.exe", model: "/old/m", config: "" };
  const { page, errors } = await open(defaultsReply, {
    "rove-engine-profiles-v1": JSON.stringify([other, { id: 5, name: "bad" }, former]),
    "test-missing": JSON.stringify(["model.bin.gz", "zip.dll"]),
  });
  await page.waitForFunction(() => document.querySelector("#engine-exe").value !== "");
  // The former name is renamed on load; the reply refreshes the unedited entry in place.
  assert.deepEqual(await names(page), ["Mine", "KataGo Eigen（CPU）"]);
  assert.equal(await page.locator("#engine-exe").inputValue(), "/app/engines/eigen/katago.exe");
  assert.equal(await page.locator("#engine-name").inputValue(), "KataGo Eigen（CPU）");
  assert.equal(await page.locator("#engine-error").textContent(),
    "同梱エンジンのファイルが不足しています：model.bin.gz、zip.dll。ZIPをすべて展開してください。");

  // Editing a field dismisses the error; a picked path replaces the field; a failed pick is shown.
  await page.click("#engine-exe-pick");
  await page.waitForFunction(() => document.querySelector("#engine-exe").value === "/picked/exe");
  assert.equal(await page.locator("#engine-error").isHidden(), true);
  await page.click("#engine-config-pick");
  await page.locator("#engine-error").getByText("ファイルが見つかりません").waitFor();
  assert.deepEqual(await page.evaluate(() => window.hostCalls.map(([n, a]) => [n, a.action, a.payload.kind])),
    [["engine_call", "defaults", undefined], ["engine_call", "pick", "exe"], ["engine_call", "pick", "config"]]);

  // Saved by the user: a later reply with another name leaves it alone.
  await page.selectOption("#engine-profile", { label: "KataGo Eigen（CPU）" });
  await type(page, "engine-name", "My Eigen");
  await page.click("#engine-save");
  await message(page).getByText("「My Eigen」を保存しました。").waitFor();
  await page.evaluate(() => { localStorage.setItem("test-name", "Renamed"); localStorage.setItem("test-missing", "[]"); });
  await reload(page);
  await page.waitForFunction(() => window.hostCalls.length === 1);
  await page.waitForFunction(() => document.querySelector("#engine-profile-count").textContent === "登録 2 件");
  assert.deepEqual(await names(page), ["Mine", "My Eigen"]);

  // Deleted: it is not added again.
  await page.selectOption("#engine-profile", { label: "My Eigen" });
  await page.click("#engine-delete");
  await page.locator("#app-confirm-dialog").getByRole("button", { name: "削除する" }).click();
  await message(page).getByText("登録を削除しました。").waitFor();
  await reload(page);
  await page.waitForFunction(() => window.hostCalls.length === 1);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 100)));
  assert.deepEqual(await names(page), ["Mine"]);
  assert.equal(await page.evaluate(() => localStorage.getItem("rove-bundled-hidden")), "1");
  assert.deepEqual(errors, []);
  await page.close();
});

test("a build without a shipped engine stays quiet until its entry is chosen; notes in the platform's form", async () => {
  const quiet = (name, args) => ({ config: "/app/engines/eigen/default_gtp.cfg", exe: "/app/engines/eigen/katago",
    missing: ["katago", "model.bin.gz", "default_gtp.cfg"], model: "/app/engines/eigen/model.bin.gz",
    name: "KataGo Eigen（CPU）", ships: false });
  const former = { id: "bundled-eigen", name: "KataGo Eigen（CPU）", kind: "katago", exe: "/old/katago", model: "/old/m", config: "" };
  const { page, errors } = await open(quiet, { "rove-engine-profiles-v1": JSON.stringify([former]) });
  await page.waitForFunction(() => window.hostCalls.length === 1);
  await page.evaluate(() => new Promise((r) => setTimeout(r, 200)));
  assert.equal(await page.locator("#engine-error").isHidden(), true);
  assert.equal(await page.locator("#engine-exe").inputValue(), "");
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("rove-engine-profiles-v1"))), [former]);
  assert.equal(await page.locator("#engine-route-note").textContent(),
    "実行ファイルとモデルのパスを指定してください。KataGoが使うライブラリー（libzip、GPU版はCUDAやOpenCL）はシステムのパッケージで入れておいてください。");
  // Chosen by the user, the shipped entry's folder is checked.
  await page.selectOption("#engine-profile", { label: "KataGo Eigen（CPU）" });
  await page.locator("#engine-error").getByText(
    "同梱エンジンのファイルが不足しています：katago、model.bin.gz、default_gtp.cfg。ZIPをすべて展開してください。").waitFor();
  // A Windows build keeps its own note.
  await page.evaluate(() => localStorage.setItem("test-platform", "windows"));
  await reload(page);
  assert.equal(await page.locator("#engine-route-note").textContent(),
    "エンジンのフォルダーにDLLを置いたまま、実行ファイルとモデルのパスを指定してください。");
  assert.deepEqual(errors, []);
  await page.close();
});

test("starting the chosen registration checks it, remembers it and sends it as the start payload", async () => {
  const host = (name, args) => (args.action === "start" ? { meta: { engine: "KataGo" } } : Promise.reject("no engine folder"));
  const { page, errors } = await open(host);
  const start = () => page.evaluate(async () => {
    const { EngineSettings } = await import("./analysis/engines.js");
    try {
      return await EngineSettings.startChosen();
    } catch (error) {
      return { error: error.message };
    }
  });
  await page.locator("#engine-more summary").click();
  const refusals = [
    [{ exe: "/k/katago", model: "/k/m.gz", args: "-x 'open" }, "追加引数の引用符を閉じてください。"],
    [{ exe: "/k/katago", model: " ", args: "" }, "実行ファイルとモデルのフルパスを指定してください。"],
  ];
  for (const [form, want] of refusals) {
    await type(page, "engine-exe", form.exe);
    await type(page, "engine-model", form.model);
    await type(page, "engine-extraArgs", form.args);
    assert.deepEqual(await start(), { error: want });
  }
  assert.equal(await page.evaluate(() => localStorage.getItem("rove-engine-paths-v1")), null);

  await type(page, "engine-model", '"/k/m.gz"');
  await type(page, "engine-extraArgs", "-override-config maxVisits=5");
  const registration = { kind: "katago", exe: "/k/katago", model: "/k/m.gz", config: "", workdir: "",
    extraArgs: ["-override-config", "maxVisits=5"] };
  assert.deepEqual(await start(), { registration, name: "katago", reply: { meta: { engine: "KataGo" } } });
  assert.deepEqual(await page.evaluate(() => window.hostCalls.map(([, a]) => a)),
    [{ action: "defaults", payload: {} }, { action: "start", payload: registration }]);
  assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("rove-engine-paths-v1"))), registration);
  // A failing "defaults" is only logged.
  assert.deepEqual(errors, []);
  await page.close();
});
