// Editing operations: moves and passes, insertion, variations, tail deletion, player to move, comment.
import { GoRules } from "../core/rules.js";
import { GoSgf } from "../core/sgf.js";
import { S, el } from "./state.js";
import {
  rebuild, snapshot, report, countNodes, activeVariation, prepareContinuation, first, moveOf, currentKomi,
} from "./session.js";
import { checkSavedForm } from "./record-rules.js";
import { keepSerialized } from "./record-text.js";
import { transaction, remember, canLeave, canLeaveSync, hasDraft } from "./history.js";
import { viewClick } from "./navigation.js";
import { refresh, restore } from "./refresh.js";
import { resetTools } from "./tool-view.js";
import { annotate } from "./tools.js";
import { scoreClick } from "./scoring.js";
import { matchLocked, humanMove } from "./match-gate.js";
import { confirmDialog } from "./dialogs.js";

const TEXT_LIMIT = 2097112;

/** The board's click action (also Enter/Space on the board and the pass button); `null` is a pass. */
export function place(point) {
  if (matchLocked() && !S.matchMutation) {
    humanMove(point);
    return undefined;
  }
  if (S.scoring) {
    scoreClick(point);
    return undefined;
  }
  if (!S.editing) {
    if (point === null || point === undefined) return undefined;
    return viewClick(point);
  }
  if (point !== null && point !== undefined && S.tool !== "play" && !S.insertion) {
    annotate(point);
    return undefined;
  }
  if (hasDraft()) {
    // The match controller's own move must land now or not at all: it never waits for a question.
    if (S.matchMutation) return canLeaveSync() && placeNow(point ?? null);
    return Promise.resolve(canLeave()).then((ok) => (ok ? placeNow(point ?? null) : false));
  }
  return placeNow(point ?? null);
}

function placeNow(point) {
  const saved = snapshot();
  const node = S.route[S.index];
  const position = S.frames[S.index];
  const color = position.turn;
  try {
    GoRules.play(position, point, color);
  } catch (error) {
    report(error.message, true);
    return false;
  }
  const key = color === GoRules.BLACK ? "B" : "W";
  const value = point === null ? "" : GoRules.encode(point, S.size);
  let choice = node.children.findIndex((child) => Array.isArray(child.props[key]) && child.props[key][0] === value);
  const created = choice < 0;
  if (created) {
    if (countNodes() >= GoSgf.LIMIT || saved.sgf.length > TEXT_LIMIT) {
      report("編集できる棋譜の上限に達しました。", true);
      return false;
    }
    node.children.push(GoSgf.node({ [key]: [value] }));
    choice = node.children.length - 1;
    S.dirty = true;
  }
  if (choice === 0) S.choices.delete(node);
  else S.choices.set(node, choice);
  S.index += 1;
  try {
    if (created) keepSerialized(S.root, checkSavedForm(S.root, currentKomi()));
    rebuild(S.index);
  } catch (error) {
    restore(saved);
    report(`編集を反映できませんでした：${error.message}`, true);
    return false;
  }
  // Only a new Node changes the written record; following a child never does.
  if (created && !S.insertion) remember(saved);
  refresh();
  if (point === null) report("パスを記録しました。");
  else report(`${S.frames[S.index].move}手目を記録しました。${choice !== 0 ? " 元の続きは本譜として残っています。" : ""}`);
  return true;
}

// ---- Insertion ----

export async function startOrFinishInsert() {
  if (!S.editing) return;
  if (!(await canLeave()) || !S.editing) return;
  if (!S.insertion) startInsert();
  else await finishInsert();
}

function startInsert() {
  if (S.scoring) return;
  const before = snapshot();
  const base = S.route[S.index];
  S.insertion = {
    before,
    base,
    children: base.children,
    startMove: S.frames[S.index].move,
    choice: S.choices.get(base) ?? 0,
  };
  base.children = [];
  S.choices.delete(base);
  S.tool = "play";
  resetTools();
  S.dirty = true;
  rebuild();
  refresh();
  report("挿入する石を順に打ち、最後に「終了する」を押してください。");
}

async function finishInsert() {
  const ins = S.insertion;
  const inserted = S.frames[S.index].move - ins.startMove;
  if (inserted === 0) {
    S.insertion = null;
    restore(ins.before);
    report("挿入せず元の棋譜に戻しました。");
    return;
  }
  if (inserted % 2 === 1 && ins.children.length) {
    const ok = await confirmDialog("奇数手を挿入するため、元の続きと同じ色が連続する場合があります。よろしいですか？");
    if (!ok || S.insertion !== ins) return;
  }
  const node = S.route[S.index];
  const own = node.children.length;
  let pending;
  try {
    pending = prepareContinuation(ins.children, S.frames[S.index]);
    node.children.push(...ins.children);
    GoSgf.parse(GoSgf.write(S.root));
    checkSavedForm(S.root, currentKomi());
  } catch (error) {
    node.children.length = own;
    report(`元の続きのデータを読み取れません：${error.message}`, true);
    return;
  }
  for (const n of pending) n.props.XVNPENDING = ["1"];
  const choice = own + ins.choice;
  if (choice) S.choices.set(node, choice);
  S.insertion = null;
  remember(ins.before);
  rebuild();
  refresh();
  report(`${inserted}手を挿入しました。${pending.length
    ? `後の${pending.length}局面に確認が必要な着手があります。その手に進むと選択できます。`
    : "元の続きにつなぎました。"}`);
}

export function cancelInsert() {
  const ins = S.insertion;
  if (!ins) return;
  S.insertion = null;
  restore(ins.before);
  report("挿入を中止しました。");
}

// ---- Variations and deletion ----

export async function promote() {
  if (!activeVariation()) return false;
  if (!(await canLeave()) || !activeVariation()) return false;
  return transaction(() => {
    for (const node of S.route) {
      const choice = S.choices.get(node) ?? 0;
      if (choice > 0 && choice < node.children.length) {
        const [child] = node.children.splice(choice, 1);
        node.children.unshift(child);
        S.choices.delete(node);
      }
    }
  }, "選択した変化を本譜にしました。元の本譜は変化として残っています。");
}

export async function deleteBranch() {
  if (!activeVariation()) return false;
  if (!(await canLeave())) return false;
  const variation = activeVariation();
  if (!variation) return false;
  return transaction(() => {
    variation.parent.children.splice(variation.choice, 1);
    S.choices.delete(variation.parent);
    S.index = Math.min(S.index, variation.depth);
  }, "変化を削除しました。取り消しで元に戻せます。");
}

export async function deleteTail() {
  if (!S.editing || S.insertion || S.index === 0) return false;
  if (!(await canLeave()) || !S.editing || S.insertion || S.index === 0) return false;
  const node = S.route[S.index];
  const parent = S.route[S.index - 1];
  return transaction(() => {
    parent.children.splice(parent.children.indexOf(node), 1);
    S.choices.delete(parent);
    S.index -= 1;
  }, "表示中の局面とその先を削除しました。取り消しで元に戻せます。");
}

export async function switchTurn() {
  if (!(await canLeave())) return false;
  const node = S.route[S.index];
  const turn = S.frames[S.index].turn;
  return transaction(() => {
    node.props.PL = [turn === GoRules.BLACK ? "W" : "B"];
  }, "次の手番を切り替えました。", true);
}

export function applyComment() {
  const field = el("comment-edit");
  const node = S.route[S.index];
  const text = field ? field.value : "";
  return transaction(() => {
    if (text === "") delete node.props.C;
    else node.props.C = [text];
    // The field now matches the Node: refill it from the record.
    S.commentTarget = null;
  }, "コメントを反映しました。");
}

export { first, moveOf };
