// Analysis results: the normalised form the system stores (the archive file is archive.js), and the
// small computations of the display (next move, variation preview, compact visits, candidate
// colours, worst moves). No DOM access, so the module also loads in Node.
import { GoRules } from "../core/rules.js";
import { GoSgf } from "../core/sgf.js";
import { lineNodes, propList, MSG_PATH } from "./keys.js";
import { gtp, point } from "./vertex.js";

export const MSG_ROOT_VALUES = "解析結果の数値が不正です。";
export const MSG_CANDIDATE_VALUES = "候補手の数値が不正です。";

const MAX_PV = 30;
// More visits than any search reaches (a day at ten million a second): a count beyond it is noise.
export const MAX_VISITS = 1e12;

const finite = (v) => typeof v === "number" && Number.isFinite(v);
const rate = (v) => finite(v) && v >= 0 && v <= 1;
const visitCount = (v) => finite(v) && v >= 0 && v <= MAX_VISITS;
const isRecord = (v) => v !== null && typeof v === "object" && !Array.isArray(v);

/** Checks an engine result and reduces it to the stored form (Black's view throughout). */
export function normalizedResult(result, size) {
  const root = isRecord(result) ? result.rootInfo : null;
  if (!isRecord(root) || !rate(root.winrate) || !finite(root.scoreLead) || !visitCount(root.visits)) {
    throw new Error(MSG_ROOT_VALUES);
  }
  const infos = result.moveInfos === undefined ? [] : result.moveInfos;
  if (!Array.isArray(infos)) throw new Error(MSG_CANDIDATE_VALUES);
  const moves = [];
  // The list comes sorted (the engine's order, or a saved result): only what is kept is checked.
  for (const info of infos.length > size * size + 1 ? infos.slice(0, size * size + 1) : infos) {
    if (!isRecord(info)) throw new Error(MSG_CANDIDATE_VALUES);
    point(info.move, size);
    if (!rate(info.winrate) || !finite(info.scoreLead) || !visitCount(info.visits)) {
      throw new Error(MSG_CANDIDATE_VALUES);
    }
    const pvIn = Array.isArray(info.pv) ? info.pv.slice(0, MAX_PV) : [];
    for (const v of pvIn) point(v, size);
    moves.push({
      move: info.move,
      winrate: info.winrate,
      scoreLead: info.scoreLead,
      visits: info.visits,
      order: finite(info.order) ? info.order : 999,
      pv: pvIn,
    });
  }
  moves.sort((a, b) => a.order - b.order);
  if (moves.length > size * size + 1) moves.length = size * size + 1;
  const rootInfo = { winrate: root.winrate, scoreLead: root.scoreLead, visits: root.visits };
  if (typeof root.currentPlayer === "string") rootInfo.currentPlayer = root.currentPlayer;
  return { rootInfo, moveInfos: moves, isDuringSearch: result.isDuringSearch === true };
}

function hasSetup(props) {
  return Boolean(propList(props, "AB") || propList(props, "AW") || propList(props, "AE"));
}

function moveOf(props, size) {
  const b = propList(props, "B");
  const list = b || propList(props, "W");
  if (!list) return null;
  const value = list[0];
  const p = value === "" || value === "tt" ? null : GoRules.coordinate(value, size, true);
  return { color: b ? GoRules.BLACK : GoRules.WHITE, point: p };
}

/**
 * The position at the snapshot's index, and the next recorded move on the line ({color: 1 or 2,
 * move: GTP vertex}), or null when there is none or setup stones come first.
 */
export function positionAt(snapshot) {
  const { root, size } = GoSgf.parse(snapshot.sgf);
  const path = Array.isArray(snapshot.path) ? snapshot.path : [];
  const nodes = lineNodes(root, path, path.length, MSG_PATH);
  const index = Math.max(0, Math.min(Number.isInteger(snapshot.index) ? snapshot.index : 0, nodes.length - 1));
  let state = GoRules.position(size);
  for (let i = 0; i <= index; i++) state = GoRules.apply(state, nodes[i].props, i === 0);
  let next = null;
  for (let i = index + 1; i < nodes.length; i++) {
    const props = nodes[i].props;
    if (hasSetup(props)) break;
    const move = moveOf(props, size);
    if (move) {
      next = { color: move.color, move: gtp(move.point, size) };
      break;
    }
  }
  return { state, next };
}

/**
 * Plays a principal variation from the shown position: step numbers of the stones still on the
 * board (Map Point → step), the steps played, and the message that ended it early, if any.
 */
export function preview(snapshot, vertices, count) {
  let state = positionAt(snapshot).state;
  const labels = new Map();
  let applied = 0;
  let error = null;
  const list = Array.isArray(vertices) ? vertices : [];
  const limit = Math.min(list.length, Math.max(0, Math.floor(Number(count) || 0)));
  for (let i = 0; i < limit; i++) {
    try {
      const p = point(list[i], state.size);
      const after = GoRules.play(state, p, state.turn);
      if (p !== null) {
        for (const q of labels.keys()) if (after.board[q] === GoRules.EMPTY) labels.delete(q);
        labels.set(p, i + 1);
      }
      state = after;
      applied = i + 1;
    } catch (e) {
      error = e.message;
      break;
    }
  }
  return { state, labels, applied, error };
}

export function shortVisits(n) {
  if (n >= 1000000) return (n / 1000000).toFixed(1) + "m";
  if (n >= 1000) return (n / 1000).toFixed(1) + "k";
  return String(n);
}

/** Colour of a candidate mark by the points the side to move gives up against the first choice. */
export function candidateColor(candidate, best, turn, rank) {
  if (rank === 0) return "#087ea4";
  let loss = best.scoreLead - candidate.scoreLead;
  if (turn === GoRules.WHITE) loss = -loss;
  loss = Math.max(0, loss);
  if (loss <= 0.5) return "#bce4a2";
  if (loss <= 2) return "#f4e684";
  return "#f5b47a";
}

function itemAt(items, index) {
  if (items instanceof Map) return items.get(index);
  if (Array.isArray(items)) return items.find((item) => item && item.index === index);
  return items ? items[index] : undefined;
}

/** Moves of the line ranked by how much they lost, by score ("score") or winning rate. */
export function worstMoves(snapshot, items, metric) {
  const { root, size } = GoSgf.parse(snapshot.sgf);
  const path = Array.isArray(snapshot.path) ? snapshot.path : [];
  const nodes = lineNodes(root, path, path.length, MSG_PATH);
  const byIndex = items instanceof Map || !Array.isArray(items) ? items : new Map(items.map((it) => [it.index, it]));
  const byWinrate = metric === "winrate";
  const out = [];
  let counted = 0;
  for (let i = 0; i < path.length; i++) {
    const props = nodes[i + 1].props;
    const move = moveOf(props, size);
    if (!move) continue;
    counted++;
    if (hasSetup(props) || propList(props, "XVNFORCE")) continue;
    // A node without move or setup (a comment or markup) has no position of its own in a
    // whole-line plan: its position is the one of the node before it.
    let at = i;
    while (!itemAt(byIndex, at) && at > 0 && quietNode(nodes[at].props)) at--;
    const before = itemAt(byIndex, at);
    const after = itemAt(byIndex, i + 1);
    const rb = before && before.result && before.result.rootInfo;
    const ra = after && after.result && after.result.rootInfo;
    if (!rb || !ra || !finite(rb.scoreLead) || !finite(ra.scoreLead)) continue;
    const sign = move.color === GoRules.BLACK ? 1 : -1;
    const loss = (rb.scoreLead - ra.scoreLead) * sign;
    const winrateLoss = (rb.winrate - ra.winrate) * sign * 100;
    if (!((byWinrate ? winrateLoss : loss) > 0)) continue;
    out.push({
      index: i + 1,
      move: finite(after.move) ? after.move : counted,
      color: move.color === GoRules.BLACK ? "B" : "W",
      point: gtp(move.point, size),
      loss,
      winrateLoss,
    });
  }
  const measure = byWinrate ? (r) => r.winrateLoss : (r) => r.loss;
  out.sort((a, b) => measure(b) - measure(a) || a.move - b.move);
  return out;
}

function quietNode(props) {
  return !propList(props, "B") && !propList(props, "W") && !hasSetup(props) && !propList(props, "PL");
}
