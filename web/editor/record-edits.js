// Edits of the whole record: game information, komi, handicap, clearing, colour flip, record lock.
import { GoRules } from "../core/rules.js";
import { GoSgf } from "../core/sgf.js";
import { S } from "./state.js";
import { rebuild, snapshot, report, currentKomi, visitTree } from "./session.js";
import { transaction, remember, canLeave, canLeaveSync } from "./history.js";
import { infoInputs } from "./text-fields.js";
import { refresh } from "./refresh.js";
import { resetTools } from "./tool-view.js";
import { confirmDialog } from "./dialogs.js";

export const KOMI_MESSAGE = "コミを0.5刻みの数値で入力してください。";

/** A komi text on the 0.5 grid, or null. */
export function komiValue(text) {
  const value = String(text ?? "").trim();
  if (value === "") return null;
  const number = Number(value);
  if (!Number.isFinite(number) || !Number.isInteger(number * 2)) return null;
  return number;
}

export function dispatchReplaced() {
  window.dispatchEvent(new Event("rove-record-replaced"));
}

/** Sets a new root in place of the record (no undo bookkeeping here). */
export function setRoot(root, size) {
  S.root = root;
  S.size = size;
  S.choices = new WeakMap();
  S.index = 0;
  S.commentTarget = null;
  S.infoTarget = null;
  rebuild();
}

export function applyInfo() {
  const inputs = infoInputs();
  const komiInput = inputs.find((input) => input.dataset.infoProp === "KM");
  if (komiInput && komiInput.value.trim() !== "" && komiValue(komiInput.value) === null) {
    report(KOMI_MESSAGE, true);
    return false;
  }
  if (komiInput && komiInput.validity && komiInput.validity.badInput) {
    report(KOMI_MESSAGE, true);
    return false;
  }
  const values = inputs.map((input) => [input.dataset.infoProp, input.value]);
  return transaction(() => {
    for (const [key, value] of values) {
      if (value === "") delete S.root.props[key];
      else S.root.props[key] = [value];
    }
    S.infoTarget = null;
  }, "対局情報を反映しました。");
}

/** The komi field beside the board. */
export async function changeKomi(input) {
  const now = currentKomi();
  const value = komiValue(input.value);
  if (value === null) {
    input.value = String(now);
    report(KOMI_MESSAGE, true);
    return false;
  }
  if (S.insertion) {
    input.value = String(now);
    return false;
  }
  const leave = canLeave();
  if (leave !== true && !(await leave)) {
    input.value = String(currentKomi());
    return false;
  }
  if (value === currentKomi()) return false;
  if (!S.editing) setEditing(true);
  return transaction(() => {
    S.root.props.KM = [String(value)];
    S.infoTarget = null;
  }, "コミを変更しました。");
}

/** Handicap stones as Points, for boards of 7 lines or more. */
export function handicapStones(size, h) {
  const edge = size <= 11 ? 2 : 3;
  const far = size - 1 - edge;
  const mid = Math.floor(size / 2);
  const corners = [[far, edge], [edge, far], [far, far], [edge, edge]];
  const sides = [[edge, mid], [far, mid]];
  const tops = [[mid, edge], [mid, far]];
  const centre = [[mid, mid]];
  const table = {
    2: corners.slice(0, 2), 3: corners.slice(0, 3), 4: corners,
    5: [...corners, ...centre], 6: [...corners, ...sides], 7: [...corners, ...sides, ...centre],
    8: [...corners, ...sides, ...tops], 9: [...corners, ...sides, ...tops, ...centre],
  };
  return (table[h] ?? []).map(([x, y]) => y * size + x);
}

export async function startHandicap(h) {
  if (!h || S.insertion) return false;
  if (S.size < 7) {
    report("置碁の設定は7路以上で使用できます。", true);
    return false;
  }
  if (!(await canLeave())) return false;
  if (S.root.children.length || S.root.props.AB || S.root.props.AW) {
    if (!(await confirmDialog(`現在の棋譜を置き換えて、${h}子の置碁を始めますか？`))) return false;
  }
  if (S.insertion) return false;
  const before = snapshot();
  const root = GoSgf.create(S.size);
  root.props.HA = [String(h)];
  root.props.KM = ["0.5"];
  root.props.AB = handicapStones(S.size, h).map((p) => GoRules.encode(p, S.size));
  root.props.PL = ["W"];
  setRoot(root, S.size);
  setEditing(true, false);
  remember(before);
  refresh();
  report(`${h}子の置碁を設定しました。白番・編集モードです。`);
  return true;
}

export async function clearBoard() {
  if (!S.editing || S.insertion) return false;
  if (!(await canLeave())) return false;
  if (!(await confirmDialog("棋譜と盤上のすべての石・記号を消去しますか？"))) return false;
  if (!S.editing || S.insertion) return false;
  const ok = transaction(() => {
    S.root = GoSgf.create(S.size);
    S.originalName = "rove.sgf";
    S.choices = new WeakMap();
    S.index = 0;
    S.commentTarget = null;
    S.infoTarget = null;
  }, "碁盤をクリアしました。取り消しで戻せます。");
  if (ok) {
    dispatchReplaced();
    resetTools();
  }
  return ok;
}

const PAIRS = [["B", "W"], ["AB", "AW"], ["TB", "TW"], ["PB", "PW"], ["BR", "WR"], ["BT", "WT"],
  ["BL", "WL"], ["OB", "OW"], ["XVNCAPB", "XVNCAPW"]];
const SWAP = new Map(PAIRS.flatMap(([a, b]) => [[a, b], [b, a]]));

function flipValues(key, values) {
  if (key === "PL") return values.map((v) => (v === "B" ? "W" : v === "W" ? "B" : v));
  if (key === "KM") {
    return values.map((v) => {
      const n = v.trim() === "" ? NaN : Number(v);
      return Number.isFinite(n) ? String(n === 0 ? 0 : -n) : v;
    });
  }
  if (key === "RE") return values.map((v) => v.replace(/^([BW])(?=\+)/, (c) => (c === "B" ? "W" : "B")));
  return values;
}

/** Exchanges the colours of every Node of a tree (players, komi and result included); keys keep their places. */
export function flipTree(root, formerTurn) {
  visitTree((node) => {
    const props = {};
    for (const [key, values] of Object.entries(node.props)) props[SWAP.get(key) ?? key] = flipValues(key, values);
    node.props = props;
  }, root);
  if (!root.props.PL) root.props.PL = [formerTurn === GoRules.BLACK ? "W" : "B"];
}

export function flipColors() {
  if (S.insertion || S.scoring || S.exporting) return false;
  if (document.documentElement.classList.contains("match-running")) return false;
  if (!canLeaveSync()) return false;
  if (!S.editing) {
    report("棋譜のロックを解除してから操作してください。", true);
    return false;
  }
  const formerTurn = S.frames[0].turn;
  S.analysisPreview = null;
  return transaction(() => {
    flipTree(S.root, formerTurn);
    S.infoTarget = null;
  }, "白黒を反転しました。対局者・コミ・結果も入れ替えました。");
}

/** Switches between edit and view mode; `announce` redraws and reports. */
export function setEditing(on, announce = false) {
  S.editing = Boolean(on);
  if (announce) {
    refresh();
    report(on ? "編集モードです。途中から別の手を打つと変化として記録します。" : "閲覧モードです。棋譜は変更されません。");
  }
}

export async function pressView() {
  if (S.insertion) return false;
  if (!(await canLeave()) || S.insertion) return false;
  setEditing(false, true);
  return true;
}

export function pressEdit() {
  if (S.scoring || S.exporting) return false;
  setEditing(true, true);
  return true;
}

/** Refuses a change by the match while an insertion, the scoring mode, an export or unapplied text is open. */
export function matchBusy() {
  if (S.insertion || S.scoring || S.exporting || !canLeaveSync()) throw new Error("編集中の操作を終了してください。");
}

const MATCH_INFO_KEYS = ["PB", "PW", "GN", "RU", "RE", "DT", "KM"];

/** Sets or (with "") removes root properties of a match as one undoable edit, in edit mode. */
export function matchInfo(info) {
  matchBusy();
  const before = snapshot();
  for (const key of MATCH_INFO_KEYS) {
    if (!info || !Object.hasOwn(info, key)) continue;
    const value = info[key] === null || info[key] === undefined ? "" : String(info[key]);
    if (value === "") delete S.root.props[key];
    else S.root.props[key] = [value];
  }
  remember(before);
  S.infoTarget = null;
  S.tool = "play";
  resetTools();
  setEditing(true);
  rebuild();
  refresh();
}
