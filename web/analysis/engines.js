// The engine settings form of the "エンジン設定" pane: the registration in the form, the saved list
// (order, choice, save, delete), the "参照…" file choices and the engine shipped in the program's
// folder. The analysis and match controllers read it through `EngineSettings`.
import { format } from "./engine-args.js";
import {
  BUNDLED_ID, BUNDLED_NAME, loadProfiles, mergeBundled, moveEntry, newId, olderBundledSetup, registration,
} from "./engine-store.js";
import { el } from "./dom.js";

const KEY_PROFILES = "rove-engine-profiles-v1";
const KEY_PATHS = "rove-engine-paths-v1";
const KEY_HIDDEN = "rove-bundled-hidden";
const DRAG_TYPE = "text/x-rove-engine";

const state = {
  list: [],
  selected: "", // id of the chosen entry, "" for "新しく登録する"
  editing: false,
  pending: 0,
  bundled: null, // {entry, missing} after the host's "defaults" reply
  logs: [],
};

// What the analysis controller hands over at start-up: its engine route, its error box, its log, the
// confirmation dialog, whether the page runs in the desktop window, and what to tell when the form's
// registration may have changed (the controller names it while no engine runs).
const links = {
  call: () => Promise.reject(new Error("エンジンを操作できません。")),
  showError: (message) => showOwnError(message),
  dismissError: () => showOwnError(""),
  log: (line) => { state.logs.push(line); console.info(line); },
  confirm: async () => false,
  desktop: false,
  changed: () => {},
};

const $ = (id) => document.getElementById(id);

function field(id, label, placeholder = "") {
  const input = el("input", { id, type: "text", spellcheck: false, autocomplete: "off", placeholder });
  const pick = el("button", { type: "button", className: "btn", id: `${id}-pick`, text: "参照…" });
  return el("div", { className: "engine-field" }, [
    el("label", { htmlFor: id, text: label }), el("div", { className: "engine-path" }, [input, pick]),
  ]);
}

function build(pane) {
  const kind = el("select", { id: "engine-kind" }, [el("option", { value: "katago", text: "KataGo（解析対応）" })]);
  const chooser = el("select", { id: "engine-profile" });
  const name = el("input", {
    id: "engine-name", type: "text", maxLength: 100, autocomplete: "off", placeholder: "例：CPU・軽量モデル／TensorRT・検討用",
  });
  const extra = el("textarea", { id: "engine-extraArgs", rows: 3, spellcheck: false });
  const workdir = el("input", { id: "engine-workdir", type: "text", spellcheck: false, autocomplete: "off" });
  const section = el("section", { id: "engine-settings", className: "engine-settings" }, [
    el("h2", { text: "エンジン設定" }),
    el("div", { className: "engine-field" }, [el("label", { htmlFor: "engine-kind", text: "種類" }), kind]),
    el("div", { className: "engine-field" }, [el("label", { htmlFor: "engine-profile", text: "登録済みの設定" }), chooser]),
    el("div", { className: "engine-list-head" }, [el("span", { id: "engine-profile-count" })]),
    el("ol", { id: "engine-profile-list", className: "engine-list" }),
    el("div", { className: "engine-field" }, [el("label", { htmlFor: "engine-name", text: "名前" }), name]),
    el("div", { className: "engine-buttons" }, [
      el("button", { type: "button", className: "btn", id: "engine-new", text: "新規" }),
      el("button", { type: "button", className: "btn", id: "engine-edit", text: "編集" }),
      el("button", { type: "button", className: "btn primary", id: "engine-save", text: "リストに追加" }),
      el("button", { type: "button", className: "btn", id: "engine-delete", text: "削除" }),
    ]),
    el("p", { id: "engine-message", className: "engine-message", role: "status" }),
    el("pre", { id: "engine-error", className: "engine-error", role: "alert", hidden: true }),
    field("engine-exe", "実行ファイル"),
    field("engine-model", "モデル"),
    field("engine-config", "設定ファイル（cfg）", "空欄で同梱のGTP設定"),
    el("details", { id: "engine-more", className: "engine-more" }, [
      el("summary", { text: "追加引数・作業フォルダー" }),
      el("div", { className: "engine-field" }, [
        el("label", { htmlFor: "engine-extraArgs", text: "追加引数（１行に１引数。通常は空欄）" }), extra]),
      el("div", { className: "engine-field" }, [
        el("label", { htmlFor: "engine-workdir", text: "作業フォルダー（空欄なら実行ファイルのフォルダー）" }), workdir]),
    ]),
  ]);
  pane.append(section);
}

function showOwnError(message) {
  const box = $("engine-error");
  if (!box) return;
  box.textContent = message;
  box.hidden = !message;
}

function say(text) {
  $("engine-message").textContent = text;
}

const PATH_FIELDS = ["exe", "model", "config", "workdir"];

function formTexts() {
  const texts = { kind: $("engine-kind").value, extraArgs: $("engine-extraArgs").value };
  for (const k of PATH_FIELDS) texts[k] = $(`engine-${k}`).value;
  return texts;
}

function fill(entry) {
  $("engine-kind").value = "katago";
  for (const k of PATH_FIELDS) $(`engine-${k}`).value = entry?.[k] ?? "";
  $("engine-extraArgs").value = format(entry?.extraArgs ?? []);
}

function entryIndex(id) {
  return state.list.findIndex((e) => e.id === id);
}

function render() {
  const chooser = $("engine-profile");
  chooser.replaceChildren(el("option", { value: "", text: "新しく登録する" }),
    ...state.list.map((e) => el("option", { value: e.id, text: e.name })));
  chooser.value = entryIndex(state.selected) >= 0 ? state.selected : "";
  $("engine-profile-count").textContent = `登録 ${state.list.length} 件`;
  const rows = state.list.map((entry, i) => {
    const pick = el("button", { type: "button", className: "engine-row-name", text: `☰ ${entry.name}` });
    pick.addEventListener("click", () => select(entry.id));
    const up = el("button", { type: "button", className: "btn engine-up", text: "↑", disabled: i === 0, title: "上へ" });
    const down = el("button", {
      type: "button", className: "btn engine-down", text: "↓", disabled: i === state.list.length - 1, title: "下へ",
    });
    up.addEventListener("click", () => move(i, i - 1));
    down.addEventListener("click", () => move(i, i + 1));
    const row = el("li", { className: "engine-row", draggable: true }, [pick, up, down]);
    row.dataset.id = entry.id;
    if (entry.id === state.selected) row.classList.add("selected");
    row.addEventListener("dragstart", (e) => {
      e.dataTransfer.setData(DRAG_TYPE, entry.id);
      e.dataTransfer.effectAllowed = "move";
      row.classList.add("dragging");
    });
    row.addEventListener("dragend", () => row.classList.remove("dragging"));
    row.addEventListener("dragover", (e) => {
      if (!e.dataTransfer.types.includes(DRAG_TYPE)) return;
      e.preventDefault();
      row.classList.add("drop-target");
    });
    row.addEventListener("dragleave", () => row.classList.remove("drop-target"));
    row.addEventListener("drop", (e) => {
      row.classList.remove("drop-target");
      const from = entryIndex(e.dataTransfer.getData(DRAG_TYPE));
      if (from < 0) return;
      e.preventDefault();
      move(from, entryIndex(entry.id));
    });
    return row;
  });
  $("engine-profile-list").replaceChildren(...rows);
  const save = $("engine-save");
  save.textContent = state.editing ? "編集内容を保存" : state.selected ? "登録を更新" : "リストに追加";
  $("engine-edit").disabled = !state.selected || state.pending > 0;
  $("engine-delete").disabled = !state.selected;
  links.changed();
}

/** Stores the list; on success replaces the one in memory and tells the other panes. */
function writeList(list) {
  try {
    localStorage.setItem(KEY_PROFILES, JSON.stringify(list));
  } catch {
    say("保存できませんでした。ブラウザーの保存容量や設定を確認してください。");
    return false;
  }
  state.list = list;
  window.dispatchEvent(new Event("rove-engine-profiles"));
  return true;
}

function select(id, { quiet = false } = {}) {
  const entry = state.list[entryIndex(id)];
  state.selected = entry ? entry.id : "";
  state.editing = false;
  fill(entry);
  $("engine-name").value = entry ? entry.name : "";
  links.dismissError();
  if (!quiet) say(entry ? `「${entry.name}」を読み込みました。上部の起動／再起動ボタンで反映します。` : "名前と設定を入力してください。");
  if (entry?.id === BUNDLED_ID && state.bundled?.missing.length) links.showError(missingText(state.bundled.missing));
  render();
}

function move(from, to) {
  if (!writeList(moveEntry(state.list, from, to))) return;
  say("エンジンの並び順を保存しました。");
  render();
}

function save() {
  let reg;
  try {
    reg = registration(formTexts());
  } catch (error) {
    say(error.message);
    return;
  }
  const name = $("engine-name").value.trim().slice(0, 100);
  if (!name) {
    say("エンジンの名前を入力してください。");
    $("engine-name").focus();
    return;
  }
  if (!reg.exe || !reg.model) {
    say("実行ファイルとモデルを指定してください。cfgは省略できます。");
    return;
  }
  if (state.list.some((e) => e.name === name && e.id !== state.selected)) {
    say("同じ名前が登録されています。別の名前にするか、リストからその設定を選んで更新してください。");
    return;
  }
  const at = entryIndex(state.selected);
  const entry = { id: at >= 0 ? state.selected : newId(), name, ...reg, userEdited: true };
  const list = state.list.slice();
  if (at >= 0) list[at] = entry;
  else list.push(entry);
  if (!writeList(list)) return;
  state.selected = entry.id;
  state.editing = false;
  $("engine-name").value = name;
  say(`「${name}」を保存しました。次回もリストから選べます。`);
  render();
}

async function remove() {
  const entry = state.list[entryIndex(state.selected)];
  if (!entry) return;
  const ok = await links.confirm(`「${entry.name}」をエンジンリストから削除しますか？`,
    { title: "エンジンの削除", accept: "削除する" });
  if (!ok) return;
  const at = entryIndex(entry.id);
  if (at < 0) return;
  const list = state.list.slice();
  list.splice(at, 1);
  if (!writeList(list)) return;
  if (entry.id === BUNDLED_ID) {
    try { localStorage.setItem(KEY_HIDDEN, "1"); } catch { /* the entry is gone for this run anyway */ }
  }
  state.selected = "";
  state.editing = false;
  $("engine-name").value = "";
  say("登録を削除しました。入力欄のパスと端末内のファイルは残しています。");
  render();
}

function edit() {
  if (!state.selected || state.pending > 0) return;
  state.editing = true;
  $("engine-more").open = true;
  say("名前・実行ファイル・モデル・cfgを変更し、リスト直下の「編集内容を保存」を押してください。変更を取り消す場合はリストから同じ登録を選び直してください。");
  render();
}

async function pick(kind) {
  state.pending += 1;
  render();
  try {
    const reply = await links.call("pick", { kind });
    if (typeof reply?.path === "string" && reply.path) {
      $(`engine-${kind}`).value = reply.path;
      links.dismissError();
    }
  } catch (error) {
    links.showError(String(error?.message ?? error));
  } finally {
    state.pending -= 1;
    render();
  }
}

function matchingEntry() {
  const reg = formTexts();
  return state.list.find((e) => e.exe === reg.exe && e.model === reg.model && e.config === reg.config);
}

/** Fills the form from the last started registration and chooses the saved entry it matches. */
function restoreForm() {
  let last = null;
  try {
    last = JSON.parse(localStorage.getItem(KEY_PATHS) ?? "null");
  } catch { /* an unreadable value is ignored */ }
  if (last && typeof last === "object" && (last.kind === undefined || last.kind === "katago")) {
    fill({
      exe: typeof last.exe === "string" ? last.exe : "",
      model: typeof last.model === "string" ? last.model : "",
      config: typeof last.config === "string" ? last.config : "",
      workdir: typeof last.workdir === "string" ? last.workdir : "",
      extraArgs: Array.isArray(last.extraArgs) ? last.extraArgs : [],
    });
  }
  const entry = matchingEntry();
  if (entry) {
    state.selected = entry.id;
    $("engine-name").value = entry.name;
  }
}

/** The engine error for a shipped engine whose folder lacks `missing` files. */
export function missingText(missing) {
  return `同梱エンジンのファイルが不足しています：${missing.join("、")}。ZIPをすべて展開してください。`;
}

/** Asks the host for the engine in the program's folder and offers it (desktop only). */
async function checkBundled() {
  let reply;
  try {
    reply = await links.call("defaults", {});
  } catch (error) {
    links.log(`同梱エンジンの確認：${error?.message ?? error}`);
    return;
  }
  const missing = Array.isArray(reply?.missing) ? reply.missing.map(String) : [];
  // A build without an engine of its own, and nothing put in its place: the folder is checked only
  // when the user chooses the shipped entry.
  if (reply?.ships === false) {
    const { entry } = mergeBundled([], reply, true);
    state.bundled = entry ? { entry, missing, ships: false } : null;
    render();
    return;
  }
  const hidden = localStorage.getItem(KEY_HIDDEN) === "1";
  const { list, entry } = mergeBundled(state.list, reply, hidden);
  if (!entry) return;
  if (list !== state.list) writeList(list);
  const form = formTexts();
  const shipped = state.list.find((e) => e.id === BUNDLED_ID) ?? entry;
  if (!form.exe.trim() || state.selected === BUNDLED_ID || olderBundledSetup(form.exe, form.config)) {
    fill(shipped);
    state.selected = entryIndex(BUNDLED_ID) >= 0 ? BUNDLED_ID : "";
    $("engine-name").value = state.selected ? shipped.name : "";
  }
  state.bundled = { entry, missing, ships: true };
  if (missing.length) links.showError(missingText(missing));
  render();
}

function wire() {
  $("engine-profile").addEventListener("change", (e) => select(e.target.value));
  $("engine-new").addEventListener("click", () => {
    select("");
    $("engine-exe").focus();
  });
  $("engine-edit").addEventListener("click", edit);
  $("engine-save").addEventListener("click", save);
  $("engine-delete").addEventListener("click", () => { remove(); });
  for (const kind of ["exe", "model", "config"]) {
    $(`engine-${kind}-pick`).addEventListener("click", () => pick(kind));
  }
  for (const id of ["engine-kind", "engine-exe", "engine-model", "engine-config", "engine-extraArgs", "engine-workdir"]) {
    $(id).addEventListener("input", () => links.dismissError());
    $(id).addEventListener("change", () => links.dismissError());
  }
  $("engine-name").addEventListener("input", () => links.changed());
}

/** Copies of the saved entries, in order. */
function profiles() {
  return state.list.map((e) => structuredClone(e));
}

/** The registration in the form; throws the extra-arguments message when that text cannot be read. */
function current() {
  return registration(formTexts());
}

/** The form's registration with "name" = the form's name or "KataGo". */
function config() {
  return { ...current(), name: $("engine-name").value.trim() || "KataGo" };
}

/** Stores the registration that was started, for the form at the next launch. */
function rememberStarted(reg) {
  const { kind, exe, model, config: cfg, workdir, extraArgs } = reg;
  try {
    localStorage.setItem(KEY_PATHS, JSON.stringify({ kind, exe, model, config: cfg, workdir, extraArgs }));
    return true;
  } catch {
    return false;
  }
}

/**
 * Starts the form's registration in the analysis slot through `links.call("start", …)` and stores it
 * as the last started one. Rejects with the message to show: the extra-arguments message, or a
 * missing executable or model on the desktop (a phone starts the PC's registration instead).
 * Resolves with {registration, name, reply}; name is the one to show while the engine starts.
 */
async function startChosen({ remote = false } = {}) {
  const reg = current();
  if (!remote && (!reg.exe || !reg.model)) throw new Error("実行ファイルとモデルのフルパスを指定してください。");
  rememberStarted(reg);
  const name = remote ? "PCのエンジン" : $("engine-name").value.trim() || reg.exe.split(/[\\/]/).pop();
  const reply = await links.call("start", reg);
  return { registration: reg, name, reply };
}

let started = null;

/**
 * Builds the form in `#pane-engine`, loads the list and (on the desktop) asks for the shipped engine.
 * `given`: the links above.
 */
function init(given = {}) {
  if (started) return started;
  for (const [key, value] of Object.entries(given)) if (key in links) links[key] = value;
  const pane = $("pane-engine");
  if (!pane) return (started = Promise.resolve());
  build(pane);
  wire();
  try {
    state.list = loadProfiles(localStorage.getItem(KEY_PROFILES));
  } catch {
    state.list = [];
  }
  restoreForm();
  render();
  started = links.desktop ? checkBundled() : Promise.resolve();
  return started;
}

export const EngineSettings = Object.freeze({
  init,
  profiles,
  current,
  config,
  select,
  rememberStarted,
  startChosen,
  /** Analysis runs only for KataGo registrations. */
  allowsAnalysis: () => $("engine-kind")?.value === "katago",
  /** {entry, missing} of the shipped engine once the host answered, else null. */
  bundled: () => (state.bundled ? structuredClone(state.bundled) : null),
  get pending() { return state.pending; },
  BUNDLED_NAME,
});

