// Moving through the record: steps, moves, lines, and the confirmation of pending irregular moves.
import { GoRules } from "../core/rules.js";
import { S } from "./state.js";
import { rebuild, snapshot, report, moveAt, lastStep, moveOf } from "./session.js";
import { catalog, lineEntry, linePath } from "./lines.js";
import { remember, canLeave } from "./history.js";
import { refresh } from "./refresh.js";
import { dialogOpen } from "./focus.js";
import { chooseDialog } from "./dialogs.js";

const CONFLICT_TAIL = " そのまま打つ場合はルール違反を許容し、重複する交点では既存の石を後の手の色で置き換えます。不正な棋譜になることを了承して続けるか、この手と以降の手順を削除してください。";

export function navigationBlocked() {
  return S.scoring || Boolean(S.insertion) || S.resolving || S.exporting;
}

/** Asks about a pending irregular move: "force", "cut" or "cancel". */
export function askConflict(text) {
  return chooseDialog({
    id: "conflict",
    title: "挿入後の着手を確認",
    message: text,
    buttons: [
      { label: "そのまま石を打つ", value: "force" },
      { label: "この手以降を削除", value: "cut" },
      { label: "移動をやめる", value: "cancel" },
    ],
    initial: "cancel",
  });
}

function arrivalMessage() {
  const node = S.route[S.index];
  const position = S.frames[S.index];
  if (node.props.XVNFORCE) return "利用者が承認した例外着手です。通常の囲碁のルールでは不正な局面を含みます。";
  if (position.last && position.last.point === null) return "パスの局面です。";
  return S.editing ? "編集モードです。続きの着手を記録できます。" : "閲覧モードです。棋譜は変更されません。";
}

/** Navigates to a step of the Route, resolving pending irregular moves on the way. */
export async function at(step) {
  if (navigationBlocked()) return;
  const leave = canLeave();
  if (leave !== true) {
    if (!(await leave) || navigationBlocked()) return;
  }
  const target = Math.max(0, Math.min(Number(step) || 0, lastStep()));
  S.resolving = true;
  try {
    for (let n = 0; n <= target; n++) {
      if (!S.issues[n]) continue;
      // Nothing past an unconfirmed move is shown: the question is asked at the step before it.
      S.index = Math.max(0, n - 1);
      if (!S.editing) {
        // A locked record is never changed: the question waits until the lock is released.
        refresh();
        report(`${S.frames[n].move}手目は確認が必要な着手です。棋譜のロックを解除すると選択できます。`, true);
        return;
      }
      refresh();
      const answer = await askConflict(`${S.frames[n].move}手目：${S.issues[n]}${CONFLICT_TAIL}`);
      const node = S.route[n];
      if (answer === "force") {
        const before = snapshot();
        node.props.XVNFORCE = ["1"];
        delete node.props.XVNPENDING;
        remember(before);
        rebuild();
        continue;
      }
      if (answer === "cut") {
        if (n === 0) {
          report("先頭局面は削除できません。", true);
          return;
        }
        const before = snapshot();
        const parent = S.route[n - 1];
        parent.children.splice(parent.children.indexOf(node), 1);
        S.choices.set(parent, 0);
        S.index = n - 1;
        remember(before);
        rebuild();
        refresh();
        report("対象の手と、その先の手順・分岐を削除しました。取り消しで戻せます。");
        return;
      }
      refresh();
      report("手順移動を中止しました。未確認の着手はそのまま残っています。");
      return;
    }
    S.index = Math.min(target, lastStep());
    refresh();
    report(arrivalMessage());
  } finally {
    S.resolving = false;
  }
}

/** The step reached by moving `delta` moves from the shown step (setup-only Nodes are passed going forward). */
export function stepByMoves(delta, index = S.index) {
  const dir = Math.sign(delta);
  if (!dir) return index;
  const last = lastStep();
  const target = Math.max(0, moveAt(index) + delta);
  let step = index + dir;
  while (step > 0 && step < last && (dir > 0 ? moveAt(step) < target : moveAt(step) > target)) step += dir;
  return Math.max(0, Math.min(step, last));
}

export function byMoves(delta) {
  return at(stepByMoves(delta));
}

/** The first step whose move count reaches `count`, or the last step. */
export function firstStepReaching(count) {
  for (let s = 0; s < S.route.length; s++) if (moveAt(s) >= count) return s;
  return lastStep();
}

/** Reads the jump field's text; answers the step or throws the user-facing message. */
export function jumpTarget(text) {
  const lastMove = moveAt(lastStep());
  const value = String(text ?? "").trim();
  if (!/^\d+$/.test(value) || Number(value) > lastMove) {
    throw new Error(`移動先は0～${lastMove}の整数で入力してください。`);
  }
  return firstStepReaching(Number(value));
}

export function jump(text) {
  let step;
  try {
    step = jumpTarget(text);
  } catch (error) {
    report(error.message, true);
    return undefined;
  }
  return at(step);
}

export function slide(value) {
  const count = Math.min(Number(value) || 0, moveAt(lastStep()));
  return at(firstStepReaching(count));
}

export async function mainline() {
  if (S.insertion || navigationBlocked()) return;
  if (!(await canLeave()) || navigationBlocked()) return;
  const count = moveAt(S.index);
  S.choices = new WeakMap();
  S.index = 0;
  rebuild();
  await at(firstStepReaching(count));
}

/** Shows one line of the catalogue, at `target` or at the same move count. */
export async function chooseLine(entry, target) {
  if (navigationBlocked()) return;
  const leave = canLeave();
  if (leave !== true && (!(await leave) || navigationBlocked())) return;
  const count = moveAt(S.index);
  S.choices = new WeakMap();
  const path = linePath(entry);
  for (let i = 0; i + 1 < path.length; i++) {
    const choice = path[i].children.indexOf(path[i + 1]);
    if (choice > 0) S.choices.set(path[i], choice);
  }
  S.index = 0;
  rebuild();
  let step;
  if (target) {
    step = S.route.indexOf(target);
    if (step < 0) step = lastStep();
  } else {
    step = firstStepReaching(count);
  }
  await at(step);
}

/** Branch selector: records the chosen child of the shown Node; the shown step stays. */
export async function chooseBranch(choice) {
  if (S.insertion) return false;
  if (!(await canLeave()) || S.insertion) return false;
  const node = S.route[S.index];
  const value = Number(choice);
  if (!node || !Number.isInteger(value) || value < 0 || value >= node.children.length) return false;
  if (value === 0) S.choices.delete(node);
  else S.choices.set(node, value);
  rebuild(S.index + 1);
  refresh();
  report("この局面からの手順を切り替えました。「1手進む」で表示します。");
  return true;
}

/** A click on the board in view mode. */
export function viewClick(point) {
  const position = S.frames[S.index];
  if (position.board[point] !== GoRules.EMPTY) {
    const number = S.numberFrames[S.index][point];
    if (!number) {
      report("初期配置の石です。着手番号はありません。");
      return undefined;
    }
    const step = S.frames.findIndex((frame) => frame.move === number);
    return at(step < 0 ? S.index : step);
  }
  const node = S.route[S.index];
  if (node.children.length >= 2) {
    const value = GoRules.encode(point, S.size);
    const child = node.children.find((c) => {
      const move = moveOf(c);
      return move && move.value === value;
    });
    if (child) {
      if (!S.branchIndex.has(child) && !S.parentIndex.has(child)) catalog();
      return chooseLine(lineEntry(child), child);
    }
  }
  report("石を打つには「編集」に切り替えてください。");
  return undefined;
}

let lastWheel = -Infinity;
/** One wheel step over the board; at most one step per 100 ms. A step first calls `stopReplay`. */
export function wheelStep(event, now = performance.now(), stopReplay = () => {}) {
  if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey) return false;
  if (Math.abs(event.deltaX) > Math.abs(event.deltaY) || event.deltaY === 0) return false;
  if (S.scoring || S.insertion || dialogOpen()) return false;
  stopReplay();
  if (now - lastWheel < 100) return true;
  lastWheel = now;
  byMoves(event.deltaY < 0 ? -1 : 1);
  return true;
}
