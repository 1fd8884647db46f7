// The match pane: the form that chooses both players (a human or a KataGo registration, with their
// time and visit limits), the rules, komi, match name and automatic resignation, the match buttons,
// the match record and the diagnostics log, and `RoveMatch`. The match itself runs in controller.js;
// engine requests go through the analysis controller's route when it exists, else to the host. The
// page's start-up connects the pane to the editor, the analysis controller and the dialogs.
import { readMatch, recordFileName } from "./setup.js";
import { matchRecordText } from "./record-view.js";
import { installLock } from "./lock.js";
import { createClock, clockText } from "./clock.js";
import { createController, PAUSED, ENDED } from "./controller.js";
import { GoSgf } from "../core/sgf.js";
import { desktopHost, save as saveFile } from "../formats/save.js";

export const IDLE_STATUS = "対局者を選び「対局開始」を押してください。";
const LOG_LINES = 100;
const SAVE_PAUSE_MESSAGE = "保存のため中断しました。保存後に再開できます。";
const SGF_TYPE = "application/x-go-sgf;charset=utf-8";

const HUMAN_TIMES = [["0", "無制限"], ["30", "30秒"], ["60", "60秒"], ["custom", "指定"]];
const ENGINE_TIMES = [["0", "無制限"], ["0.1", "0.1秒"], ["0.5", "0.5秒"], ["1.0", "1.0秒"], ["2.0", "2.0秒"], ["custom", "指定"]];
const VISITS = [["50", "50"], ["200", "200"], ["500", "500"], ["1000", "1000"], ["3000", "3000"], ["custom", "指定"]];

const state = { log: [] };

/**
 * editor: the editor's bridge object; analysis: the analysis controller ({profiles, config, rawCall,
 * suspend}); dialogs: {confirm, choose, addExitCheck}; phone: true on a phone page.
 */
const links = { editor: null, analysis: null, dialogs: null, phone: false };

function make(tag, props = {}, children = []) {
  const node = document.createElement(tag);
  for (const [key, value] of Object.entries(props)) {
    if (key === "text") node.textContent = value;
    else if (key in node && key !== "list") node[key] = value;
    else node.setAttribute(key, value);
  }
  node.append(...children);
  return node;
}

function options(select, list, keep) {
  select.replaceChildren(...list.map(([value, text]) => make("option", { value, text })));
  select.value = list.some(([value]) => value === keep) ? keep : select.options[0]?.value ?? "";
}

function labelled(text, control, className = "match-field") {
  return make("label", { className }, [make("span", { text }), control]);
}

/** The analysis controller's saved engine registrations. */
function savedProfiles() {
  let list;
  try {
    list = links.analysis?.profiles();
  } catch {
    list = [];
  }
  if (!Array.isArray(list)) list = [];
  return list.filter((p) => p && typeof p.name === "string" && p.name !== "");
}

function registrations() {
  return { current: links.analysis?.config() ?? null, profiles: savedProfiles() };
}

/** One colour's fieldset; `color` "B" or "W". */
function playerBlock(color) {
  const word = color === "B" ? "黒番" : "白番";
  const id = (name) => `match-${color === "B" ? "black" : "white"}-${name}`;
  const player = make("select", { id: id("player") });
  const time = make("select", { id: id("time") });
  const customTime = make("input", { id: id("custom-time"), type: "number", min: "0.1", step: "0.1", value: "1", inputMode: "decimal" });
  const visits = make("select", { id: id("visits") });
  const customVisits = make("input", { id: id("custom-visits"), type: "number", min: "1", max: "1000000000", step: "1", value: "500" });
  const name = make("input", { id: id("name"), type: "text", maxLength: 100, placeholder: "未入力なら選択名" });
  const timeLabel = make("span", { text: "時間制限" });
  const timeField = make("label", { className: "match-field" }, [timeLabel, time]);
  const customTimeField = labelled("秒", customTime, "match-field match-custom");
  const visitsField = labelled("訪問数", visits);
  const customVisitsField = labelled("訪問", customVisits, "match-field match-custom");
  const block = make("fieldset", { className: "match-player" }, [
    make("legend", { text: word }),
    labelled("対局者", player), timeField, customTimeField, visitsField, customVisitsField, labelled("名前", name),
  ]);

  const sync = () => {
    const human = player.value === "human";
    const keep = time.value;
    const list = human ? HUMAN_TIMES : ENGINE_TIMES;
    if (time.dataset.kind !== (human ? "human" : "engine")) {
      options(time, list, human ? "0" : "1.0");
      time.dataset.kind = human ? "human" : "engine";
    } else {
      options(time, list, keep);
    }
    timeLabel.textContent = human ? "人間の制限" : "時間制限";
    customTimeField.hidden = time.value !== "custom";
    visitsField.hidden = human;
    customVisitsField.hidden = human || visits.value !== "custom";
  };
  const fillPlayers = () => {
    const keep = player.value || (color === "B" ? "human" : "current");
    const list = [["human", "人間"], ["current", "現在のKataGo設定"]];
    for (const p of savedProfiles()) list.push([`profile:${p.name}`, p.name]);
    options(player, list, keep);
    sync();
  };
  options(visits, VISITS, "500");
  player.addEventListener("change", sync);
  time.addEventListener("change", sync);
  visits.addEventListener("change", sync);
  fillPlayers();

  const read = () => ({
    player: player.value, time: time.value, customTime: customTime.value, visits: visits.value,
    customVisits: customVisits.value, name: name.value,
  });
  return { block, read, fillPlayers, name };
}

function build(pane) {
  const black = playerBlock("B");
  const white = playerBlock("W");
  const rules = make("select", { id: "match-rules" }, [
    make("option", { value: "japanese", text: "日本ルール" }), make("option", { value: "chinese", text: "中国ルール" }),
  ]);
  const komi = make("input", { id: "match-komi", type: "number", step: "0.5", value: "6.5", inputMode: "decimal" });
  const gameName = make("input", { id: "match-name", type: "text", maxLength: 200 });
  const autoResign = make("input", { id: "match-auto-resign", type: "checkbox", checked: true });
  const threshold = make("input", { id: "match-threshold", type: "number", min: "0", max: "10", step: "0.1", value: "0.1" });
  const turns = make("input", { id: "match-turns", type: "number", min: "1", max: "20", step: "1", value: "3" });
  const common = make("fieldset", { className: "match-common" }, [
    make("legend", { text: "対局条件" }),
    labelled("ルール", rules), labelled("コミ", komi), labelled("対局名", gameName),
    make("div", { className: "match-resign" }, [
      make("label", {}, [autoResign, make("span", { text: "AIの自動投了" })]),
      make("label", {}, [make("span", { text: "勝率" }), threshold, make("span", { text: "％以下が" })]),
      make("label", {}, [turns, make("span", { text: "回連続" })]),
    ]),
  ]);

  const button = (id, text) => make("button", { type: "button", id, className: "btn", text });
  const start = button("match-start", "対局開始");
  const resume = button("match-resume", "再開");
  const pause = button("match-pause", "中断");
  const end = button("match-end", "対局を終了");
  const resign = button("match-resign", "投了");
  const pass = button("match-pass", "パス");
  const score = button("match-score", "勝敗判定");
  score.hidden = true;
  const status = make("p", { id: "match-status", className: "match-status", role: "status", text: IDLE_STATUS });
  const evaluation = make("p", { id: "match-evaluation", className: "match-evaluation" });
  const clock = make("p", { id: "match-clock", className: "match-clock", hidden: true });
  const record = make("textarea", { id: "match-record", className: "match-record", readOnly: true, rows: 5, spellcheck: false });
  const save = button("match-save", "対局棋譜を保存");
  const log = make("textarea", { id: "match-log", className: "match-log", readOnly: true, rows: 4, spellcheck: false });

  pane.replaceChildren(
    make("h2", { className: "match-title", text: "KataGoと対局" }),
    make("div", { className: "match-players" }, [black.block, white.block]),
    common,
    make("div", { className: "match-actions" }, [start, resume, pause, end, resign, pass, score]),
    status, clock, evaluation,
    make("section", { className: "pane-section" }, [
      make("h2", {}, [make("label", { htmlFor: "match-record", text: "対局ログ（SGF）" })]), record,
      make("div", { className: "pane-actions" }, [save]),
    ]),
    make("details", { className: "pane-section match-diagnostics" }, [
      make("summary", { text: "接続ログ（診断用）" }), log,
    ]),
  );

  const controls = { score, clock, common, black, white, rules, komi, gameName, autoResign, threshold, turns, start, resume, pause, end, resign, pass, save, status, record, log, evaluation };
  return controls;
}

let ui = null;
let lock = null;
let clock = null;
let controller = null;

function showStatus(text, error = false) {
  if (!ui) return;
  ui.status.textContent = text;
  ui.status.classList.toggle("error", error);
  // Normal messages of a starting or finished match stand out until clicked.
  const phase = controller?.phase ?? "idle";
  ui.status.classList.toggle("emphasis", !error && (phase === "starting" || phase === "finished"));
}

/** Appends a line to the diagnostics log, keeping the last 100 lines. */
export function logLine(text) {
  state.log.push(String(text));
  if (state.log.length > LOG_LINES) state.log.splice(0, state.log.length - LOG_LINES);
  if (ui) ui.log.value = state.log.join("\n");
}

function syncButtons() {
  const phase = controller?.phase ?? "idle";
  const locked = phase === "starting" || phase === "playing" || phase === "stopping";
  ui.start.disabled = locked;
  for (const fieldset of [ui.black.block, ui.white.block, ui.common]) fieldset.disabled = locked;
  ui.resume.disabled = phase !== "paused";
  ui.pause.disabled = !(phase === "starting" || phase === "playing");
  ui.end.disabled = !(phase === "starting" || phase === "playing" || phase === "paused");
  const human = controller?.humanTurn ?? null;
  ui.resign.disabled = !human;
  ui.pass.disabled = !human;
  ui.save.disabled = ui.record.value === "";
}

/** The form as values, checked: the match, or the form's message. */
function readForm() {
  return readMatch({
    black: ui.black.read(), white: ui.white.read(), rules: ui.rules.value, komi: ui.komi.value,
    gameName: ui.gameName.value, autoResign: ui.autoResign.checked, threshold: ui.threshold.value, turns: ui.turns.value,
  }, registrations());
}

/** The dialog that asks what to do with a record that already holds moves, setup or markup. */
function chooseStart() {
  return links.dialogs.choose({
    id: "match-start-dialog",
    title: "対局を始める盤面",
    message: "棋譜や石の配置が残っています。盤面をクリアしますか？\n"
      + "クリアすると手順・置き石・記号を消します。路数とコミは維持します。必要な棋譜は先に保存してください。",
    buttons: [
      { label: "盤面をクリアして開始", value: "clear" },
      { label: "現在の局面から開始", value: "current" },
      { label: "キャンセル", value: "cancel" },
    ],
    initial: "cancel",
  });
}

/** One Engine request: through the analysis controller's route when it exists, else the host. */
export function engineCall(action, payload) {
  const control = links.analysis;
  if (typeof control?.rawCall === "function") return control.rawCall(action, payload);
  const host = desktopHost();
  if (!host) return Promise.reject(new Error("エンジンを操作できません。"));
  return host.invoke("engine_call", { action, payload });
}

/** Stops the analysis engine for the match. */
async function suspendAnalysis() {
  const control = links.analysis;
  if (typeof control?.suspend === "function") {
    await control.suspend();
    return;
  }
  // Without the analysis controller the analysis slot is stopped directly.
  if (desktopHost()) await engineCall("stop", {}).catch(() => {});
}

/**
 * Moves the match into `phase` and shows `message` (an error when `error`); the page lock and the
 * buttons follow. Every phase change of the match goes through here.
 */
export function setPhase(phase, message = null, error = false) {
  controller.setPhase(phase, message, error);
}

// Questions about the game now open: each is withdrawn once it no longer applies (the game ended
// on time underneath a question about resigning, say).
const questions = new Set();

/** Asks a yes-or-no question about the game; `applies()` tells whether it still stands. */
async function askAboutGame(message, applies) {
  const question = { applies, withdraw: new AbortController() };
  questions.add(question);
  try {
    return await links.dialogs.confirm(message, { title: "対局", accept: "はい", signal: question.withdraw.signal });
  } finally {
    questions.delete(question);
  }
}

function withdrawStaleQuestions() {
  for (const question of questions) if (!question.applies()) question.withdraw.abort();
}

function phaseChanged(phase, message, error) {
  withdrawStaleQuestions();
  if (phase !== "playing") stopHumanClock();
  if (message !== null && message !== undefined) showStatus(message, error);
  lock?.sync();
  if (ui) syncButtons();
}

/** Stops the human's clock and hides it; answers the time that was left. */
export function stopHumanClock() {
  const left = clock ? clock.stop() : 0;
  if (ui) ui.clock.hidden = true;
  return left;
}

/** The board's displayed orientation as the editor reports it: {turns, mirror}. */
function orientation() {
  const bridge = links.editor;
  const turns = bridge.getRotation();
  return { turns, mirror: bridge.displayPoint(0) !== bridge.displayPoint(0, turns, false) };
}

/** Shows the match record of the position now on the board, in the displayed orientation. */
export function refreshRecordView() {
  if (!ui) return;
  const { turns, mirror } = orientation();
  try {
    ui.record.value = matchRecordText(links.editor.peekAnalysisSnapshot(), turns, mirror);
  } catch (error) {
    logLine(error?.message ?? String(error));
  }
  syncButtons();
}

/** Saves the match record box; a match that holds the page is paused first. */
async function saveRecord() {
  if (RoveMatch.locked) await controller.halt("paused", SAVE_PAUSE_MESSAGE);
  const text = ui.record.value;
  if (!text) return;
  try {
    const snapshot = links.editor.peekAnalysisSnapshot();
    const name = recordFileName(GoSgf.parse(text).root.props.GN?.[0] ?? "");
    const saved = await saveFile(new Blob([text], { type: SGF_TYPE }), name);
    if (saved) links.editor.matchSaved(snapshot);
  } catch (error) {
    showStatus(error?.message ?? String(error), true);
  }
}

function reset() {
  controller.reset();
  ui.black.name.value = "";
  ui.white.name.value = "";
  ui.gameName.value = "";
  ui.record.value = "";
  ui.evaluation.textContent = "";
  ui.score.hidden = true;
  stopHumanClock();
  state.log = [];
  ui.log.value = "";
  lock?.sync();
  showStatus(IDLE_STATUS);
  syncButtons();
}

/** The human's clock and the match controller, with the pane as the controller's view. */
function makeController() {
  clock = createClock({
    visibility: document,
    onTick: (color, ms) => {
      ui.clock.hidden = false;
      ui.clock.textContent = clockText(color, ms);
    },
    onTimeout: (color) => controller.timeout(color),
  });
  controller = createController({
    setPhase: phaseChanged,
    status: showStatus,
    log: logLine,
    evaluation: (text) => { ui.evaluation.textContent = text; },
    refreshRecord: refreshRecordView,
    showScore: (shown) => { ui.score.hidden = !shown; },
    readForm,
    chooseStart,
    clock: {
      start: (color, ms) => clock.start(color, ms),
      stop: () => stopHumanClock(),
      check: () => clock.check(),
    },
    call: engineCall,
    suspendAnalysis,
    get editor() { return links.editor; },
    get phone() { return links.phone; },
  });
}

/** The pane's buttons and its status line (a finished game's emphasis goes on a click or a key). */
function wireButtons() {
  const ask = (message, applies) => askAboutGame(message, applies);
  const running = () => ["starting", "playing", "paused"].includes(controller.phase);
  ui.start.addEventListener("click", () => controller.begin(false));
  ui.resume.addEventListener("click", () => controller.begin(true));
  ui.pause.addEventListener("click", () => {
    if (controller.phase === "starting" || controller.phase === "playing") controller.halt("paused", PAUSED);
  });
  ui.end.addEventListener("click", async () => {
    if (!running()) return;
    if (!(await ask("対局を終了しますか？棋譜はそのまま残ります。", running))) return;
    if (["starting", "playing", "paused"].includes(controller.phase)) controller.halt("finished", ENDED);
  });
  ui.resign.addEventListener("click", async () => {
    if (!controller.humanTurn) return;
    if (await ask("投了しますか？", () => Boolean(controller.humanTurn))) controller.resign();
  });
  ui.pass.addEventListener("click", () => controller.humanMove(null));
  ui.score.addEventListener("click", () => document.getElementById("score")?.click());
  const plain = () => ui.status.classList.remove("emphasis");
  ui.status.tabIndex = 0;
  ui.status.addEventListener("click", () => { if (controller.phase === "finished") plain(); });
  ui.status.addEventListener("keydown", (event) => {
    if (controller.phase === "finished" && (event.key === "Enter" || event.key === " ")) {
      event.preventDefault();
      plain();
    }
  });
  ui.save.addEventListener("click", saveRecord);
}

/** What the rest of the page tells the pane, and the match's hold on the page while it runs. */
function wirePage() {
  window.addEventListener("rove-board-view", () => {
    if (ui.record.value) refreshRecordView();
  });
  const refreshPlayers = () => {
    if (controller.locked) return;
    ui.black.fillPlayers();
    ui.white.fillPlayers();
  };
  window.addEventListener("rove-engine-profiles", refreshPlayers);
  window.addEventListener("workspace-layout", refreshPlayers);
  window.addEventListener("rove-record-replaced", () => {
    if (controller.locked || controller.choosingStart) return;
    reset();
  });
  // A page that goes away keeps no engine running: the match pauses. Not on "hidden": the desktop
  // window reads as hidden while minimised, and a match goes on then.
  window.addEventListener("pagehide", () => {
    if (controller.locked) controller.halt("paused", PAUSED);
  });
  lock = installLock({
    isLocked: () => controller.locked,
    onEscape: () => controller.halt("paused", "中断しました。"),
  });
  links.dialogs.addExitCheck(() => controller.locked);
}

function install() {
  const pane = document.getElementById("pane-match");
  if (!pane) return;
  ui = build(pane);
  makeController();
  wireButtons();
  wirePage();
  syncButtons();
}

export const RoveMatch = Object.freeze({
  /** True while a match is starting, playing or stopping. */
  get locked() { return Boolean(controller?.locked); },
  get phase() { return controller?.phase ?? "idle"; },
  /** A board click during a match (null: a pass); only a human to move is heard. */
  humanMove(point) {
    controller?.humanMove(point ?? null);
  },
});

/** Re-points the pane's links (the start-up; tests put stand-ins in place). */
export function connectMatch(given) {
  Object.assign(links, given);
}

/** Builds the pane and its controller. `given`: editor, analysis, dialogs, phone. Answers the facade. */
export function startMatch(given) {
  connectMatch(given);
  install();
  return RoveMatch;
}
