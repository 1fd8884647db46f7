// The scoring mode: a floating panel that locks the rest of the editor while the user marks dead
// groups and groups in seki on the board; the count (GoScore) is redone after every change and
// drawn over the board. Marking never changes the record; only the panel's komi field writes KM.
import { GoRules } from "../core/rules.js";
import { GoScore } from "../core/score.js";
import { S, el } from "./state.js";
import { draw, clearAnalysisPreview } from "./board.js";
import { canLeave } from "./history.js";
import { currentKomi } from "./session.js";
import { matchInfo } from "./record-edits.js";

export const FIELD_MESSAGE = "コミ・アゲハマ・補正を正しい数値で入力してください。";
const WINDOW_MESSAGE = "勝敗判定の別窓を開けません。ポップアップを許可してください。";
const POLL_MS = 400;
// Parts of the page that cannot be used while the mode is open (the board stays live).
const LOCKED = [".ws-header", ".nav-row", ".board-side", "#side-panel", "#message", ".ws-footer"];

// Styles of the panel's embedded document (it does not see the page's style sheets).
const FRAME_STYLE = `
body { margin: 0; padding: 10px 12px 14px; font: 13px/1.5 system-ui, "Noto Sans CJK JP", sans-serif;
  color: #1f2a27; background: #fbfaf6; }
h1 { font-size: 15px; margin: 0 0 4px; }
h2 { font-size: 14px; margin: 10px 0 2px; }
p { margin: 4px 0; }
.note { color: #555; font-size: 12px; }
.formula { font-variant-numeric: tabular-nums; white-space: pre-line; }
.result { font-size: 17px; font-weight: 700; margin: 6px 0; }
.problem { color: #b3261e; font-weight: 600; }
.operation { color: #0b5e8a; font-weight: 600; }
.white-square { display: inline-block; width: .8em; height: .8em; background: #fff; border: 1px solid #555;
  vertical-align: -1px; }
label { display: inline-flex; gap: 4px; align-items: center; margin: 2px 8px 2px 0; }
input[type=number] { width: 5.5em; font: inherit; }
.buttons { display: flex; gap: 6px; margin: 8px 0; }
button { font: inherit; padding: 3px 10px; border: 1px solid #8a958f; border-radius: 4px; background: #fff;
  cursor: pointer; }
button:hover { background: #eef3ef; }
details { margin-top: 8px; border-top: 1px solid #ddd; padding-top: 6px; }
summary { cursor: pointer; font-weight: 600; }
`;

let session = null; // { state, dead, seki, options, result }
let panel = null;
let frameDoc = null;
let pollTimer = null;
let madeInert = [];
let opening = false;

/** The open scoring state (read-only use): null while the mode is closed. */
export function scoreSession() {
  return session;
}

function field(id) {
  return frameDoc?.getElementById(id) ?? null;
}

function showError(text) {
  const line = el("message");
  if (!line) return;
  line.textContent = text;
  line.hidden = false;
  line.classList.add("error");
}

/** Number text as a plain decimal; the result's difference is rounded to 5 places first. */
export function plain(value, places = null) {
  const n = places === null ? value : Number(value.toFixed(places));
  return String(Object.is(n, -0) ? 0 : n);
}

/** The heading, the two formula lines and the result line for one calculation. */
export function describe(result, options) {
  const japanese = options.rule !== "chinese";
  const t = result.territory;
  let lines;
  if (japanese) {
    lines = [
      `黒：${plain(t[1])}（地）−${plain(options.capturedW + result.lost[1])}（取られた石）＝${plain(result.black)}`,
      `白：${plain(t[2])}（地）−${plain(options.capturedB + result.lost[2])}（取られた石）＋${plain(options.komi)}（コミ）＝${plain(result.white)}`,
    ];
  } else {
    lines = [
      `黒：${plain(result.live[1])}（石）＋${plain(t[1])}（地）＝${plain(result.black)}`,
      `白：${plain(result.live[2])}（石）＋${plain(t[2])}（地）＋${plain(options.komi)}（コミ）＋${plain(options.adjust)}（補正）＝${plain(result.white)}`,
    ];
  }
  const diff = Number((result.black - result.white).toFixed(5));
  const verdict = diff === 0 ? "持碁" : `${diff > 0 ? "黒" : "白"}の${plain(Math.abs(diff), 5)}目勝ち`;
  return { heading: `${japanese ? "日本" : "中国"}ルールでの計算結果`, lines, verdict };
}

/** Reads the four fields; null when one of them does not hold an acceptable number. */
function readFields() {
  const read = (id) => {
    const node = field(id);
    if (!node || node.validity?.badInput) return NaN;
    const text = node.value.trim();
    return text === "" ? NaN : Number(text);
  };
  const komi = read("komi");
  const capturedB = read("capturedB");
  const capturedW = read("capturedW");
  const adjust = read("adjust");
  if (!Number.isFinite(komi) || !Number.isInteger(komi * 2)) return null;
  for (const n of [capturedB, capturedW, adjust]) if (!Number.isInteger(n) || n < 0) return null;
  return { komi, capturedB, capturedW, adjust };
}

function recordKomi() {
  return currentKomi();
}

/**
 * Writes a new komi into the record as one undo step (edit mode, refilled fields). The bridge's
 * root-property edit is that step; it refuses while the mode is open, so the flag is lowered for it.
 */
function writeKomi(komi) {
  S.scoring = false;
  try {
    matchInfo({ KM: plain(komi) });
  } finally {
    S.scoring = true;
    komiInputDisabled(true);
  }
}

/** The komi field beside the board is disabled while the mode is open. */
function komiInputDisabled(flag) {
  const input = el("komi-input");
  if (input) input.disabled = flag;
}

export function updateScore() {
  if (!session) return;
  const values = readFields();
  const problem = field("problem");
  if (!values) {
    if (problem) {
      problem.textContent = FIELD_MESSAGE;
      problem.hidden = false;
    }
    return;
  }
  if (problem) {
    problem.textContent = "";
    problem.hidden = true;
  }
  if (values.komi !== recordKomi()) writeKomi(values.komi);
  Object.assign(session.options, values);
  session.result = GoScore.calculate(session.state, { ...session.options, dead: session.dead, seki: session.seki });
  const text = describe(session.result, session.options);
  const japanese = session.options.rule !== "chinese";
  field("score-heading").textContent = text.heading;
  field("rule").textContent = japanese ? "中国ルール" : "日本ルール";
  field("formula").textContent = text.lines.join("\n");
  field("result").textContent = text.verdict;
  field("operation").textContent = field("seki-mode").checked ? "セキの石を指定してください" : "死に石を指定してください";
  draw();
}

export function scoreClick(point) {
  if (!session || point === null || point === undefined) return;
  const board = session.state.board;
  if (board[point] !== GoRules.BLACK && board[point] !== GoRules.WHITE) return;
  const sekiMode = Boolean(field("seki-mode")?.checked);
  const target = sekiMode ? session.seki : session.dead;
  const other = sekiMode ? session.dead : session.seki;
  const stones = GoRules.group(board, point, session.state.size).stones;
  if (target.has(point)) {
    for (const p of stones) target.delete(p);
  } else {
    for (const p of stones) {
      target.add(p);
      other.delete(p);
    }
  }
  updateScore();
}

function lockEditor(on) {
  if (on) {
    madeInert = [];
    for (const selector of LOCKED) {
      const node = document.querySelector(selector);
      if (node && !node.inert) {
        node.inert = true;
        madeInert.push(node);
      }
    }
  } else {
    for (const node of madeInert) node.inert = false;
    madeInert = [];
  }
}

function fillFields() {
  const o = session.options;
  field("komi").value = plain(o.komi);
  field("capturedB").value = plain(o.capturedB);
  field("capturedW").value = plain(o.capturedW);
  field("adjust").value = plain(o.adjust);
}

function wirePanel(close) {
  for (const id of ["komi", "capturedB", "capturedW", "adjust"]) field(id).addEventListener("input", updateScore);
  field("rule").addEventListener("click", () => {
    session.options.rule = session.options.rule === "chinese" ? "japanese" : "chinese";
    updateScore();
  });
  field("seki-mode").addEventListener("change", updateScore);
  field("reset").addEventListener("click", () => {
    session.dead.clear();
    session.seki.clear();
    updateScore();
  });
  field("close").addEventListener("click", closeScore);
  close.addEventListener("click", closeScore);
}

function place(node) {
  const board = el("board")?.getBoundingClientRect();
  const width = node.offsetWidth;
  const height = node.offsetHeight;
  const left = Math.max(0, Math.min(window.innerWidth - width, (board ? board.right : 0) + 8));
  const top = Math.max(0, Math.min(70, window.innerHeight - height));
  node.style.left = `${Math.round(left)}px`;
  node.style.top = `${Math.round(top)}px`;
}

function makeDraggable(node, bar) {
  let grip = null;
  bar.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || event.target.closest("button")) return;
    grip = { dx: event.clientX - node.offsetLeft, dy: event.clientY - node.offsetTop };
    bar.setPointerCapture(event.pointerId);
    event.preventDefault();
  });
  bar.addEventListener("pointermove", (event) => {
    if (!grip) return;
    const left = Math.max(0, Math.min(window.innerWidth - node.offsetWidth, event.clientX - grip.dx));
    const top = Math.max(0, Math.min(window.innerHeight - 40, event.clientY - grip.dy));
    node.style.left = `${Math.round(left)}px`;
    node.style.top = `${Math.round(top)}px`;
  });
  const release = () => { grip = null; };
  bar.addEventListener("pointerup", release);
  bar.addEventListener("pointercancel", release);
}

/** Builds the floating panel and its embedded document; null when that cannot be done. */
function buildPanel() {
  const template = el("score-template");
  if (!template) return null;
  const node = document.createElement("section");
  node.id = "score-panel";
  node.className = "score-panel";
  node.setAttribute("role", "dialog");
  node.setAttribute("aria-label", "勝敗判定");
  const bar = document.createElement("div");
  bar.className = "score-bar";
  const caption = document.createElement("span");
  caption.textContent = "勝敗判定（ここをドラッグして移動）";
  const close = document.createElement("button");
  close.type = "button";
  close.className = "score-x";
  close.textContent = "×";
  close.title = "勝敗判定を閉じる";
  close.setAttribute("aria-label", "勝敗判定を閉じる");
  bar.append(caption, close);
  const frame = document.createElement("iframe");
  frame.className = "score-frame";
  frame.title = "勝敗判定の操作と計算結果";
  node.append(bar, frame);
  document.body.append(node);
  const doc = frame.contentDocument;
  if (!doc) {
    node.remove();
    return null;
  }
  doc.open();
  doc.write("<!doctype html><html lang=\"ja\"><head><meta charset=\"utf-8\"><title>勝敗判定</title></head><body></body></html>");
  doc.close();
  const style = doc.createElement("style");
  style.textContent = FRAME_STYLE;
  doc.head.append(style);
  doc.body.append(doc.importNode(template.content, true));
  makeDraggable(node, bar);
  return { node, doc, close };
}

export async function openScore() {
  if (opening) return;
  if (session) {
    field("komi")?.focus();
    return;
  }
  if (S.insertion) return;
  opening = true;
  try {
    const leave = canLeave();
    if (leave !== true && !(await leave)) return;
    if (S.insertion || session || S.scoring) return;
    clearAnalysisPreview();
    S.analysisPreview = null;

    const built = buildPanel();
    if (!built) {
      showError(WINDOW_MESSAGE);
      return;
    }
    panel = built.node;
    frameDoc = built.doc;
    document.documentElement.classList.add("scoring-mode");
    const shown = S.frames[S.index];
    const state = GoRules.copy(shown);
    session = S.scoreSession = {
      state,
      dead: new Set(),
      seki: new Set(),
      options: {
        rule: "japanese", komi: recordKomi(), capturedB: shown.captures[GoRules.BLACK],
        capturedW: shown.captures[GoRules.WHITE], adjust: 0,
      },
      result: null,
    };
    S.scoring = true;
    komiInputDisabled(true);
    fillFields();
    wirePanel(built.close);
    lockEditor(true);
    place(panel);
    pollTimer = setInterval(() => {
      if (session && !panel?.isConnected) closeScore();
    }, POLL_MS);
    updateScore();
    field("komi").focus();
  } finally {
    opening = false;
  }
}

export function closeScore() {
  if (!session && !panel) return;
  session = S.scoreSession = null;
  S.scoring = false;
  document.documentElement.classList.remove("scoring-mode");
  clearInterval(pollTimer);
  pollTimer = null;
  lockEditor(false);
  komiInputDisabled(Boolean(S.insertion));
  const node = panel;
  panel = null;
  frameDoc = null;
  node?.remove();
  draw();
}

function createButton() {
  if (typeof document === "undefined" || el("score")) return;
  const button = document.createElement("button");
  button.type = "button";
  button.id = "score";
  button.className = "btn";
  button.textContent = "勝敗判定";
  button.title = "元の碁盤で死に石・セキを指定し、日本ルール・中国ルールの結果を表示します";
  const turn = el("turn");
  if (turn) {
    // The turn button and this one share a row, so the edit group keeps its height.
    const pair = document.createElement("div");
    pair.className = "button-pair";
    turn.before(pair);
    pair.append(turn, button);
  }
  button.addEventListener("click", () => openScore());
}

/** Adds the "勝敗判定" button beside the turn button; leaving the page closes the mode. */
export function wireScoring() {
  createButton();
  window.addEventListener("pagehide", closeScore);
}
