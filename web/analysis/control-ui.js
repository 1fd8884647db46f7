// The controls of the "KataGo解析" pane: building them, and showing the controller's state in them
// (engine status and notice, buttons, status line, error box, connection log, rule warning and
// context line; the visits line is the display's).
import { $, S, analyzing, hasRoute, isRemote } from "./control-state.js";
import { contextMatches, factsOf, peek, selectedRules } from "./control-context.js";
import { EngineSettings } from "./engines.js";
import { hasResults, keyChanged, lineResults } from "./control-results.js";
import { el, put, putAttribute } from "./dom.js";
import { platformText } from "../editor/platform-texts.js";

const PHASES = {
  idle: "停止中",
  starting: "起動中",
  tuning: "チューニング中",
  ready: "待機中",
  analyzing: "解析中",
  error: "起動・接続エラー",
};

export const SECONDS_CHOICES = [["0.1", "0.1秒（簡易）"], ["0.5", "0.5秒"], ["1", "１秒"], ["3", "３秒"], ["5", "５秒"],
  ["custom", "指定する"], ["v50", "探索50回"], ["v100", "探索100回"], ["v200", "探索200回"], ["v500", "探索500回"],
  ["v1000", "探索1000回"]];
const PV_CHOICES = [5, 10, 15, 20, 30];

const option = (value, text, selected = false) => el("option", { value, text, selected });

export function build(pane) {
  const head = el("section", { id: "analysis-control", className: "analysis-control" }, [
    el("h2", { text: "KataGo解析" }),
    el("div", { className: "ac-engine-row" }, [
      el("span", { id: "engine-state", className: "ac-state", text: "未接続" }),
      el("span", { className: "ac-active" }, [
        el("span", { text: "使用中のエンジン" }),
        el("span", { id: "engine-active-name", className: "ac-active-name", text: "未接続" }),
      ]),
    ]),
    el("div", { id: "engine-notice", className: "ac-notice", role: "status" }, [
      el("strong", { id: "engine-notice-title", text: "エンジン未接続" }),
      el("span", { id: "engine-notice-message", text: "設定を選んで「起動・接続」を押してください。" }),
      el("span", { id: "engine-notice-detail", className: "ac-notice-detail" }),
      el("span", { id: "engine-notice-elapsed", className: "ac-notice-elapsed" }),
    ]),
    el("div", { className: "ac-buttons" }, [
      el("button", { type: "button", className: "btn primary", id: "engine-connect", text: "起動・接続" }),
      el("button", { type: "button", className: "btn", id: "engine-disconnect", text: "エンジン終了", disabled: true }),
    ]),
    el("pre", { id: "engine-error-box", className: "ac-error", role: "alert", hidden: true }),
    el("div", { className: "ac-settings" }, [
      el("label", { className: "ac-field" }, [el("span", { text: "ルール" }), el("select", { id: "analysis-rules" }, [
        option("japanese", "日本ルール", true), option("chinese", "中国ルール")])]),
      el("label", { className: "ac-field" }, [el("span", { text: "読み筋の表示手数" }), el("select", { id: "analysis-pv-length" },
        PV_CHOICES.map((n) => option(String(n), `${n}手`, n === 20)))]),
    ]),
    el("p", { id: "analysis-rule-warning", className: "ac-warning", hidden: true, text: "棋譜のルールと解析条件が異なります。" }),
    el("div", { className: "ac-visits" }, [
      el("span", { text: "訪問数" }),
      el("span", { id: "analysis-visits", className: "ac-visits-value", text: "—" }),
      el("span", { id: "analysis-visits-state", className: "ac-visits-state", text: "未解析" }),
    ]),
    el("div", { className: "ac-live" }, [
      el("button", { type: "button", className: "btn primary", id: "analyze-live", text: "解析を開始",
        title: "局面に追従して解析を続けます。スペースキーでも開始・停止できます。" }),
      el("span", { className: "ac-note", text: "スペースキーで開始／停止" }),
    ]),
    el("fieldset", { className: "ac-all" }, [
      el("legend", { text: "全局解析・時間設定" }),
      el("label", { className: "ac-field" }, [el("span", { text: "１局面の時間" }), el("select", { id: "analysis-seconds" },
        SECONDS_CHOICES.map(([value, text], i) => option(value, text, i === 0)))]),
      el("label", { className: "ac-field", id: "analysis-custom-row", hidden: true }, [
        el("input", { id: "analysis-custom", type: "number", min: "0.1", max: "600", step: "0.1", value: "10",
          "aria-label": "１局面の時間（秒）" }),
        el("span", { text: "秒" })]),
      el("button", { type: "button", className: "btn", id: "analyze-all", text: "全局解析を開始",
        title: "選択中の手順を各局面の指定時間で解析します" }),
    ]),
    el("div", { className: "ac-region" }, [
      el("label", {}, [el("input", { type: "checkbox", id: "analysis-region" }), el("span", { text: "網掛け領域内だけ解析" })]),
      el("button", { type: "button", className: "btn small", id: "analysis-shade", text: "網掛け",
        title: "網掛けを配置します。ドラッグで連続して配置できます" }),
    ]),
    el("div", { className: "ac-files" }, [
      el("button", { type: "button", className: "btn", id: "analysis-save", text: "解析を保存", disabled: true }),
      el("button", { type: "button", className: "btn", id: "analysis-open", text: "保存済み解析を開く" }),
      el("input", { type: "file", id: "analysis-file", accept: ".json,application/json", hidden: true }),
    ]),
    el("p", { id: "analysis-status", className: "ac-status", role: "status" }),
    el("p", { id: "analysis-context", className: "ac-context" }),
    el("p", { id: "analysis-mismatch", className: "ac-warning", hidden: true,
      text: "棋譜・変化・解析ルールが保存結果と異なります。盤上の候補手を消しています。解析をやり直すか、保存ファイルを開いてください。" }),
    el("details", { id: "engine-log-box", className: "ac-log" }, [
      el("summary", { text: "接続ログ" }),
      el("pre", { id: "engine-log" }),
    ]),
  ]);
  const display = $("analysis-display") ?? el("div", { id: "analysis-display" });
  pane.prepend(head);
  pane.append(display);
  const settings = $("pane-engine");
  // The phone page has no engine settings of its own: the note would stand alone there.
  if (settings && !$("engine-route-note") && !isRemote()) {
    settings.append(el("p", { id: "engine-route-note", className: "ac-note",
      text: hasRoute() ? platformText("engineFiles")
        : "このページではエンジンを起動できません。Zelvoのウィンドウ、またはPCの共有ページから開いてください。" }));
  }
}

/** The status line: plain text, or an error in the error style. */
export function showStatus(text, error = false) {
  const line = $("analysis-status");
  if (!line) return;
  put(line, "textContent", String(text ?? ""));
  line.classList.toggle("error", Boolean(error) && Boolean(text));
}

export function renderLog() {
  S.logDirty = false;
  const log = $("engine-log");
  if (!log) return;
  log.textContent = S.logs.join("\n");
  log.scrollTop = log.scrollHeight;  // the newest lines in view
}

export function setNotice(title, message) {
  S.noticeTitle = title;
  S.noticeMessage = message;
  S.noticeDetail = "";
  S.noticeElapsed = "";
}

function phase() {
  if (S.startupPhase === "ready" && analyzing()) return "analyzing";
  return S.startupPhase;
}

// A phone page may show no settings form: it starts the PC's registration, which is KataGo.
export const hasForm = () => Boolean($("engine-kind"));

/** Whether the chosen registration can analyse (only KataGo can). */
export const allowsAnalysis = () => !hasForm() || EngineSettings.allowsAnalysis();

/** The name in the settings form. */
export const formName = () => $("engine-name")?.value.trim() || "";

function supports() {
  if (S.ready) return S.engineMeta?.supportsAnalysis !== false;
  return allowsAnalysis();
}

function shownFormName() {
  try {
    return formName() || "未選択";
  } catch {
    return "未選択";
  }
}

export function render() {
  if (!$("analysis-control")) return;
  if (S.logDirty) renderLog();
  // Everything here runs after each poll: only what changed is written (`put`).
  const state = phase();
  let short = S.begun || state !== "idle" ? PHASES[state] : "未接続";
  if (S.ready) short = "● 起動中" + (S.engineMeta?.supportsAnalysis === false ? "・接続確認のみ" : analyzing() ? "・解析中" : "");
  put($("engine-state"), "textContent", short);
  put($("engine-state").dataset, "phase", state);
  const named = ["starting", "tuning", "ready"].includes(S.startupPhase);
  const activeName = $("engine-active-name");
  // Before any engine has run, a registration chosen in the form is named; an empty form reads "未接続".
  const formShown = shownFormName();
  const idle = !S.begun && state === "idle" && formShown === "未選択";
  put(activeName, "textContent", named ? S.startupName || "KataGo" : idle ? "未接続" : formShown);
  put(activeName, "title", named ? S.activeTooltip ?? "" : "");
  const notice = $("engine-notice");
  put(notice, "hidden", S.begun && !["starting", "tuning", "error"].includes(S.startupPhase));
  put(notice.dataset, "phase", S.startupPhase);
  put($("engine-notice-title"), "textContent", S.noticeTitle);
  put($("engine-notice-message"), "textContent", S.noticeMessage);
  put($("engine-notice-detail"), "textContent", S.noticeDetail);
  put($("engine-notice-elapsed"), "textContent", S.noticeElapsed);
  renderButtons();
  renderPosition();
}

function renderButtons() {
  const route = hasRoute();
  const pending = S.pendingCalls > 0;
  const busy = analyzing();
  const handshaking = Boolean(S.handshake);
  const allRun = S.active?.scope === "all";
  const connect = $("engine-connect");
  put(connect, "disabled", !route || pending);
  // The phone page names its connect button itself; it has no settings to apply.
  if (!isRemote()) put(connect, "textContent", S.running ? "適用して再起動" : "起動・接続");
  put($("engine-disconnect"), "disabled", !(S.running && !pending));
  const live = $("analyze-live");
  const blocked = !supports() || !route || pending || handshaking;
  put(live, "disabled", blocked);
  put(live, "textContent", busy ? "解析を停止" : "解析を開始");
  putAttribute(live, "aria-pressed", String(busy));
  const all = $("analyze-all");
  put(all, "disabled", blocked || $("analysis-region").checked || busy);
  put(all, "textContent", allRun ? "全局解析中…" : "全局解析を開始");
  for (const id of ["analysis-rules", "analysis-seconds", "analysis-pv-length", "analysis-custom"]) put($(id), "disabled", busy);
  put($("analysis-custom-row"), "hidden", $("analysis-seconds").value !== "custom");
  put($("analysis-save"), "disabled", !S.context || lineResults(S.context.snapshot).size === 0 || pending);
  put($("analysis-open"), "disabled", busy || pending);
}

/** The rule warning, the mismatch warning and the context line. */
export function renderPosition() {
  let snapshot;
  try {
    snapshot = peek();
  } catch {
    return;
  }
  let facts;
  try {
    facts = factsOf(snapshot);
  } catch {
    return;
  }
  put($("analysis-rule-warning"), "hidden", !facts.rules || facts.rules === selectedRules());
  const matches = contextMatches(snapshot);
  // Only positions analysed under other rules or region, or changed since, are warned about.
  put($("analysis-mismatch"), "hidden", !S.context || !hasResults() || (matches && !keyChanged(snapshot)));
  const route = facts.branches.length ? `変化（${facts.branches.join("・")}手で分岐）` : "本譜";
  put($("analysis-context"), "textContent", `解析対象：${route} ／ 初期局面～${facts.moves}手`);
  // The visits line is drawn by the analysis display, from view().
}

