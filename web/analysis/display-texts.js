// Texts and small computations of the analysis display: value texts from the chosen side's view,
// the visits line, the notes around the candidate table, the run and progress lines, and the
// candidate display settings. No DOM access, so the module also loads in Node.

export const SETTINGS_KEY = "rove-candidate-display-v2";
export const OLD_SETTINGS_KEY = "rove-candidate-display-v1";
export const COUNTS = [0, 5, 10, 20, 50, 100, -1];
export const DETAILS = [2, 3];
export const PERSPECTIVES = ["turn", "black"];
export const DEFAULT_SETTINGS = Object.freeze({ count: 5, detail: 2, perspective: "turn" });

export const MSG_F2_FIRST = "現在の局面を解析してからF2を押してください。";
export const MSG_OTHER_RECORD = "表示中の棋譜が異なります。保存した解析を読み直してください。";
export const GRAPH_EMPTY = "解析結果はここに表示されます";
export const NO_NEXT_MOVE = "この局面の後に記録された実戦手はありません。";
export const EMPTY_RANKING = "比較できる評価低下の手はまだありません。";

const MINUS = "−";
const WORD = { B: "黒", W: "白" };

const isRecord = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

function parsed(text) {
  if (typeof text !== "string") return null;
  try {
    const value = JSON.parse(text);
    return isRecord(value) ? value : null;
  } catch {
    return null;
  }
}

/**
 * The display settings from storage texts: the v2 text, else count and detail of the v1 text.
 * Each value outside its set is ignored (the default stays).
 */
export function readSettings(v2Text, v1Text) {
  const out = { ...DEFAULT_SETTINGS };
  const v2 = parsed(v2Text);
  const source = v2 ?? parsed(v1Text);
  if (!source) return out;
  if (COUNTS.includes(source.count)) out.count = source.count;
  if (DETAILS.includes(source.detail)) out.detail = source.detail;
  if (v2 && PERSPECTIVES.includes(v2.perspective)) out.perspective = v2.perspective;
  return out;
}

/** "B" or "W" from a turn given as "B"/"W", 1/2 or a GTP colour word. */
export function turnColor(turn) {
  if (turn === 2 || turn === "W" || turn === "w" || turn === "white" || turn === "WHITE") return "W";
  return "B";
}

/** The side whose view the values take: the side to move with "turn", else always Black. */
export function viewer(turn, perspective) {
  return perspective === "turn" && turnColor(turn) === "W" ? "W" : "B";
}

export function viewerWord(side) {
  return WORD[side] ?? WORD.B;
}

/** Winning rate (percent, one decimal) and score text of a Black's-view value for a viewer. */
export function valueTexts(info, side) {
  const white = side === "W";
  const rate = (white ? 1 - info.winrate : info.winrate) * 100;
  const lead = white ? -info.scoreLead : info.scoreLead;
  return { rate: rate.toFixed(1), score: scoreText(lead) };
}

export function scoreText(lead) {
  return (lead < 0 ? MINUS : "+") + Math.abs(lead).toFixed(1);
}

/** The summary of the shown position: {rateLabel, rate, scoreLabel, score}. */
export function summaryTexts(rootInfo, side) {
  const word = viewerWord(side);
  const values = valueTexts(rootInfo, side);
  return {
    rateLabel: `${word}勝率`,
    rate: `${values.rate}%`,
    scoreLabel: "目数差",
    score: `${word} ${values.score}目`,
  };
}

export function candidateHeading(side) {
  const word = viewerWord(side);
  return `${word}視点：勝率％／目数差（＋は${word}有利）`;
}

const GROUPED = new Intl.NumberFormat("en-US", { maximumFractionDigits: 0 });

export function groupedNumber(n) {
  return GROUPED.format(Math.round(Number(n) || 0));
}

/**
 * The visits line for the shown position. `item` is its stored result item (or none); `active`
 * the controller's active analysis; `index` the shown position's index.
 */
export function visitsLine(item, active, index) {
  const running = Boolean(active) && active.index === index;
  const fresh = running && Boolean(item) && item.queryId != null && item.queryId === active.id;
  if (running) {
    return fresh
      ? { value: groupedNumber(item.result.rootInfo.visits), state: "解析中" }
      : { value: "0", state: "解析待ち" };
  }
  if (item) return { value: groupedNumber(item.result.rootInfo.visits), state: "保存済み／停止中" };
  return { value: "—", state: "未解析" };
}

export function vertexText(move) {
  return typeof move === "string" && move.toLowerCase() === "pass" ? "パス" : String(move);
}

/** The line about the actual next move: `next` is {color, move} or null; `moves` the candidates. */
export function actualMoveLine(next, moves) {
  if (!next) return NO_NEXT_MOVE;
  const head = `実戦の次の手：${next.color === 2 || next.color === "W" ? "白 " : "黒 "}${vertexText(next.move)}`;
  const rank = actualRank(next, moves);
  return rank ? `${head} ／ 推奨順位 ${rank}位` : `${head}（今回の候補結果にありません）`;
}

/** 1-based rank of the actual next move among the candidates, or 0. */
export function actualRank(next, moves) {
  if (!next || !Array.isArray(moves)) return 0;
  const want = String(next.move).toLowerCase();
  const i = moves.findIndex((m) => String(m.move).toLowerCase() === want);
  return i < 0 ? 0 : i + 1;
}

/** The candidates that get board marks: no passes, the first `count` of them (all for −1). */
export function shownCandidates(moves, count) {
  const out = [];
  if (!Array.isArray(moves) || count === 0) return out;
  for (let i = 0; i < moves.length; i++) {
    if (String(moves[i].move).toLowerCase() === "pass") continue;
    if (count > 0 && out.length >= count) break;
    out.push({ candidate: moves[i], rank: i });
  }
  return out;
}

export function boardNote(shown, received, count) {
  let text = `盤上 ${shown}手 ／ 取得済み ${received}候補（一覧はすべて表示）`;
  if (count === 0) return `${text}。候補は非表示。実戦手の枠と直前の着手印は残します。`;
  text += "。実戦手の枠は表示数に含みません。";
  if (count === -1) text += "無限大は取得済みの全候補です。パスは一覧に表示します。";
  return text;
}

/** "候補" + rank + "：" + the principal variation, for the 0-based rank. */
export function variationLine(candidate, rank, during) {
  const pv = Array.isArray(candidate?.pv) ? candidate.pv : [];
  const body = pv.length ? pv.map(vertexText).join(" → ") : "読み筋なし";
  return `候補${rank + 1}：${body}${during ? "（探索中の結果）" : ""}`;
}

export function previewNote(applied, stoppedEarly) {
  return `読み筋 ${applied}手（マウスを外すと戻ります）。クリックすると候補手の１手だけを着手します。` +
    (stoppedEarly ? " 再現できる手まで表示しています。" : "");
}

export function markLabel(candidate, rank, side) {
  const values = valueTexts(candidate, side);
  return `候補${rank + 1} ${vertexText(candidate.move)} ${viewerWord(side)}勝率${values.rate}%`;
}

/** The progress line of a finite analysis, or "" (infinite or none). `now` in ms. */
export function progressLine(active, now) {
  if (!active || active.infinite) return "";
  const total = Array.isArray(active.plan) ? active.plan.length : 0;
  const done = Math.max(0, Math.min(total, Number(active.cursor) || 0));
  const elapsed = Math.max(0, (now - Number(active.started || now)) / 1000);
  const remaining = done > 0 ? (elapsed / done) * (total - done) : (Number(active.seconds) || 0) * total;
  return `経過 ${elapsed.toFixed(1)}秒 ／ 残り約 ${Math.ceil(remaining - 1e-9)}秒` +
    (active.diagram ? "（配置変更前のコウ履歴・アゲハマは含みません）" : "");
}

const PROGRESS_WORDS = { running: "解析済み", done: "解析完了", stopped: "解析中止", interrupted: "解析中断" };

export function progressLabel(progress) {
  if (!progress) return "";
  return `${PROGRESS_WORDS[progress.state] ?? PROGRESS_WORDS.running} ${progress.done}／${progress.total}局面`;
}

const SCOPES = { all: "全局", live: "連続", current: "現在局面" };

let dateFormat = null;
const startTexts = new Map();

function startText(started) {
  const date = new Date(typeof started === "number" ? started : String(started));
  const time = date.getTime();
  if (Number.isNaN(time)) return "—";
  if (!startTexts.has(time)) {
    dateFormat ??= new Intl.DateTimeFormat("ja-JP", { dateStyle: "short", timeStyle: "medium" });
    if (startTexts.size > 50) startTexts.clear();
    startTexts.set(time, dateFormat.format(date));
  }
  return startTexts.get(time);
}

/** The run line above the graph from the result context. */
export function runLine(context, count, analyzing) {
  const run = context?.analysisRun;
  if (!isRecord(run)) return "保存済み解析（解析開始時刻の記録なし）";
  const rules = context.rules === "chinese" ? "中国ルール" : "日本ルール";
  const time = run.infinite ? "無限" : `${run.seconds}秒`;
  return `${SCOPES[run.scope] ?? SCOPES.current}解析 ／ ${rules} ／ １局面 ${time} ／ 開始 ${startText(run.started)}` +
    ` ／ ${count}局面${analyzing ? "（更新中）" : ""}`;
}

export function rankingNote(metric, analyzing) {
  return (analyzing ? "全局解析中の暫定順位。" : "") +
    `黒と白それぞれ、着手前後の${metric === "score" ? "目数評価" : "勝率"}が低下した順です。` +
    "短時間の解析では誤差があるため、気になる手は再解析してください。";
}

/** One decimal, without a minus sign on a value that rounds to zero. */
function oneDecimal(v) {
  const text = v.toFixed(1);
  return text === "-0.0" ? "0.0" : text;
}

/** Rows of the ranking for one colour, as texts: {rank, button, loss, winrateLoss, index}. */
export function rankingRows(rows, color) {
  return rows.filter((r) => r.color === color).map((r, i) => ({
    rank: i + 1,
    button: `${r.move}手 ${vertexText(r.point)}`,
    loss: `${oneDecimal(r.loss)}目`,
    winrateLoss: `${oneDecimal(r.winrateLoss)}pt`,
    index: r.index,
  }));
}
