// Members of the editor's bridge object used by the match and analysis controllers and embedding pages.
import { GoRules } from "../core/rules.js";
import { GoSgf } from "../core/sgf.js";
import { S, el } from "./state.js";
import { currentKomi } from "./session.js";
import { transaction, canLeaveSync } from "./history.js";
import { at } from "./navigation.js";
import { place } from "./edit.js";
import { serialized, shownSerialized } from "./record-text.js";
import { geometry, previewAnalysis, clearAnalysisPreview } from "./board.js";
import { dispatchReplaced, setEditing, matchBusy, matchInfo } from "./record-edits.js";
import { resetTools } from "./tool-view.js";

const FINISH_FIRST = "挿入・勝敗判定・未反映の入力を終了してください。";

function routePath() {
  const path = [];
  for (let i = 1; i < S.route.length; i++) path.push(S.route[i - 1].children.indexOf(S.route[i]));
  return path;
}

export function peekAnalysisSnapshot() {
  return {
    sgf: shownSerialized(),
    size: S.size,
    komi: currentKomi(),
    index: S.index,
    path: routePath(),
    geometry: geometry(),
  };
}

export function analysisSnapshot() {
  if (S.insertion || S.scoring) throw new Error(FINISH_FIRST);
  if (!canLeaveSync()) throw new Error(FINISH_FIRST);
  return peekAnalysisSnapshot();
}

export function analysisAt(target, expected) {
  if (serialized() !== expected) throw new Error("棋譜が変更されています。");
  if (!Number.isInteger(target) || target < 0 || target >= S.route.length) throw new Error("局面番号が不正です。");
  return at(target);
}

export function getSgf() {
  if (S.insertion || S.scoring || !canLeaveSync()) {
    throw new Error("挿入・勝敗判定・編集中の入力を終了してから取り込んでください。");
  }
  return serialized();
}

export function getText() {
  return el("sgf")?.value ?? "";
}

export function getMove() {
  return S.frames[S.index]?.move ?? 0;
}

export function matchReset() {
  matchBusy();
  const komi = currentKomi();
  setEditing(true);
  const ok = transaction(() => {
    const root = GoSgf.create(S.size);
    root.props.KM = [String(komi)];
    S.root = root;
    S.originalName = "rove.sgf";
    S.choices = new WeakMap();
    S.index = 0;
    S.commentTarget = null;
    S.infoTarget = null;
    S.analysisPreview = null;
  }, "新しい対局用に盤面をクリアしました。");
  if (!ok) throw new Error("盤面をクリアできませんでした。");
  dispatchReplaced();
}

export function matchSaved(expected) {
  if (!expected || serialized() !== expected.sgf) return;
  const stack = [S.root];
  while (stack.length) {
    const node = stack.pop();
    if (node.children.length >= 2) return;
    stack.push(...node.children);
  }
  if (S.index !== S.route.length - 1) return;
  S.dirty = false;
}

function samePosition(expected) {
  if (!expected || serialized() !== expected.sgf || S.index !== expected.index) return false;
  const path = routePath();
  const other = expected.path ?? [];
  return path.length === other.length && path.every((v, i) => v === other[i]);
}

export function matchPlay(point, expected) {
  if (S.insertion || S.scoring || S.exporting) throw new Error("盤面を変更できません。");
  if (!samePosition(expected)) throw new Error("対局中に局面が変更されました。");
  GoRules.play(S.frames[S.index], point ?? null);
  S.analysisPreview = null;
  S.tool = "play";
  resetTools();
  S.editing = true;
  const step = S.index;
  S.matchMutation = true;
  try {
    place(point ?? null);
  } finally {
    S.matchMutation = false;
  }
  if (S.index === step) throw new Error("着手を反映できませんでした。");
}

export function playAnalysisMove(point, expected) {
  if (S.insertion || S.scoring || S.exporting || !canLeaveSync()) throw new Error(FINISH_FIRST);
  if (!samePosition(expected)) throw new Error("局面が変わりました。候補手を選び直してください。");
  GoRules.play(S.frames[S.index], point ?? null);
  if (!S.editing) throw new Error("棋譜のロックを解除してから着手してください。");
  S.analysisPreview = null;
  S.tool = "play";
  resetTools();
  return place(point ?? null);
}

export { previewAnalysis, clearAnalysisPreview, matchInfo };
