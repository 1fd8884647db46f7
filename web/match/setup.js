// Reading the match form into players and policy, the root properties a match sets, and the texts
// the match pane shows. No DOM access, so the module also loads in Node.
import { RoveMatchCore, TIME_MESSAGE } from "./core.js";

export const REGISTRATION_MESSAGE = "エンジン設定で実行ファイルとモデルを指定してください。";
export const TWO_HUMANS_MESSAGE = "少なくとも片方にKataGoを選んでください。";
export const KOMI_MESSAGE = "コミを0.5刻みの数値で入力してください。";
export const POLICY_MESSAGE = "投了条件を入力してください。";

export const HUMAN = "人間";
export const DEFAULT_GAME_NAME = "KataGo対局";

/** A number typed into a field, or NaN for an empty or unreadable text. */
function numberOf(text) {
  const value = String(text ?? "").trim();
  return value === "" ? NaN : Number(value);
}

/** Whether `value` lies on a grid of `step` (tolerant of binary fractions such as 0.1). */
function onGrid(value, step) {
  const units = value / step;
  return Math.abs(units - Math.round(units)) < 1e-9;
}

/** Seconds per move from a time choice ("0" = no limit, "custom" = the custom field). */
function secondsOf(choice, custom) {
  const value = choice === "custom" ? numberOf(custom) : numberOf(choice);
  if (!Number.isFinite(value) || (value !== 0 && !(value >= 0.1))) throw new Error(TIME_MESSAGE);
  return value;
}

/** The registration a player choice names: "current" or "profile:" + a saved registration's name. */
function registrationOf(choice, registrations) {
  if (choice === "current") return registrations.current ?? null;
  if (typeof choice === "string" && choice.startsWith("profile:")) {
    const name = choice.slice("profile:".length);
    return (registrations.profiles ?? []).find((p) => p.name === name) ?? null;
  }
  return null;
}

/**
 * One colour's player from its form values {player: "human" | "current" | "profile:NAME", time,
 * customTime, visits, customVisits, name}. Throws the form's message for a bad value.
 */
export function readPlayer(values, registrations = {}) {
  const seconds = secondsOf(values.time, values.customTime);
  const typed = String(values.name ?? "").trim();
  if (values.player === "human") {
    return { human: true, name: typed || HUMAN, seconds, remaining: seconds * 1000 };
  }
  const visits = values.visits === "custom" ? numberOf(values.customVisits) : numberOf(values.visits);
  RoveMatchCore.limits(seconds, visits);
  const config = registrationOf(values.player, registrations);
  if (!config || !String(config.exe ?? "").trim() || !String(config.model ?? "").trim()) {
    throw new Error(REGISTRATION_MESSAGE);
  }
  return { human: false, config, name: typed || String(config.name ?? "").trim() || "KataGo", seconds, visits };
}

/**
 * The whole form {black, white, rules, komi, gameName, autoResign, threshold (percent), turns}:
 * {players: {B, W}, rules, komi, gameName, policy: {enabled, threshold (0 to 0.1), turns}}.
 */
export function readMatch(form, registrations = {}) {
  const B = readPlayer(form.black, registrations);
  const W = readPlayer(form.white, registrations);
  if (B.human && W.human) throw new Error(TWO_HUMANS_MESSAGE);
  const komi = numberOf(form.komi);
  if (!Number.isFinite(komi) || !onGrid(komi, 0.5)) throw new Error(KOMI_MESSAGE);
  const percent = numberOf(form.threshold);
  const turns = numberOf(form.turns);
  if (!(percent >= 0 && percent <= 10) || !onGrid(percent, 0.1) || !Number.isInteger(turns) || turns < 1 || turns > 20) {
    throw new Error(POLICY_MESSAGE);
  }
  return {
    players: { B, W },
    rules: form.rules === "chinese" ? "chinese" : "japanese",
    komi,
    gameName: String(form.gameName ?? "").trim(),
    policy: { enabled: Boolean(form.autoResign), threshold: percent / 100, turns },
  };
}

/** A date as year-month-day in the computer's local time, e.g. 2026-01-31. */
export function localDate(date = new Date()) {
  const pad = (n) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

/** Root properties set at the start of a match; RE is emptied (so removed). */
export function matchProperties(match, existingName = "", date = new Date()) {
  return {
    KM: String(match.komi),
    PB: match.players.B.name,
    PW: match.players.W.name,
    GN: match.gameName || String(existingName ?? "").trim() || DEFAULT_GAME_NAME,
    RU: match.rules === "chinese" ? "Chinese" : "Japanese",
    RE: "",
    DT: localDate(date),
  };
}

/** Engine players with equal setups share one engine process. */
export function setupKey(config) {
  const args = Array.isArray(config?.extraArgs) ? config.extraArgs : [];
  return JSON.stringify([config?.exe ?? "", config?.model ?? "", config?.config ?? "", config?.workdir ?? "", args]);
}

/** File name of a saved match record: the game name with characters files cannot hold replaced. */
export function recordFileName(gameName) {
  const base = String(gameName ?? "").trim() || "対局棋譜";
  return `${base.replace(/[\\/:*?"<>|]/g, "_")}.sgf`;
}

const marker = (color) => (color === "W" ? "○ 白番" : "● 黒番");

/** Status while an engine thinks. */
export function thinkingText(color, player) {
  const time = player.seconds === 0 ? "時間無制限" : `${player.seconds}秒以内`;
  return `${marker(color)} ${player.name} 思考中（${time}／${player.visits}訪問）`;
}

/** Status on a human's turn. */
export function humanTurnText(color) {
  return `${marker(color)}：あなたの手番です。盤上をクリックしてください。`;
}

/** The evaluation line before an engine move (evaluation in Black's view). */
export function evaluationText(evaluation, color) {
  const b = RoveMatchCore.view(evaluation, "B");
  const w = RoveMatchCore.view(evaluation, "W");
  const fixed = (v) => v.toFixed(1).replace(/^-(0\.0)$/, "$1");
  const pct = (v) => fixed(v * 100);
  const lead = fixed;
  return `黒 ${pct(b.winrate)}％／${lead(b.scoreLead)}目　白 ${pct(w.winrate)}％／${lead(w.scoreLead)}目（${color === "W" ? "白" : "黒"}AIの着手前評価）`;
}
