// Geometry of the whole-game graph: a drawing of 480 × 190 units of the stored results in index
// order. Everything here is numbers and texts; graph.js turns it into vector elements.

export const WIDTH = 480;
export const HEIGHT = 190;
const LEFT = 44;
const RIGHT = 450;
const TOP = 30;
const BOTTOM = 155;
const LABEL_GAP = 34;

const finite = (v) => typeof v === "number" && Number.isFinite(v);

function itemsOf(results) {
  const list = results instanceof Map ? [...results.values()] : Array.isArray(results) ? results : [];
  return list.filter((it) => it && Number.isInteger(it.index) && it.result?.rootInfo)
    .sort((a, b) => a.index - b.index);
}

function moveOf(item) {
  return finite(item.move) ? item.move : item.index;
}

/** Tick spacing in moves for a horizontal range of M moves. */
export function tickStep(M) {
  return 50 * Math.max(1, Math.ceil(M / 400));
}

/**
 * The graph for `results` (Map or list of result items) with metric "winrate" or "scoreLead";
 * `plan` the active plan (its move counts widen the axis); `current` the shown position's index
 * (or null). Returns null without results.
 */
export function graphModel(results, metric, plan, current) {
  const items = itemsOf(results);
  if (!items.length) return null;
  let M = 1;
  for (const item of items) M = Math.max(M, moveOf(item));
  for (const step of Array.isArray(plan) ? plan : []) if (finite(step?.move)) M = Math.max(M, step.move);
  const byScore = metric === "scoreLead";
  let low = 0, high = 1;
  if (byScore) {
    let E = 10;
    for (const item of items) E = Math.max(E, Math.abs(item.result.rootInfo.scoreLead));
    low = -E;
    high = E;
  }
  const x = (move) => LEFT + (406 * move) / M;
  const y = (v) => BOTTOM - (125 * (v - low)) / (high - low);
  const valueOf = (item) => (byScore ? item.result.rootInfo.scoreLead : item.result.rootInfo.winrate);
  const levelText = (v) => (byScore ? String(Math.round(v)) : `${Math.round(v * 100)}%`);

  const levels = [low, (low + high) / 2, high].map((v) => ({ y: y(v), text: levelText(v) }));

  const S = tickStep(M);
  const ticks = [];
  for (let move = 0; move <= M; move += S) ticks.push({ move, x: x(move) });
  const labels = [];
  const lastIsTick = M % S === 0;
  for (let i = 0; i < ticks.length; i++) {
    const t = ticks[i];
    const text = `${t.move}手`;
    if (i === 0 && !(lastIsTick && ticks.length === 1)) labels.push({ x: t.x, text, anchor: "start" });
    else if (lastIsTick && i === ticks.length - 1) labels.push({ x: t.x, text, anchor: "end" });
    else if (RIGHT - t.x >= LABEL_GAP) labels.push({ x: t.x, text, anchor: "middle" });
  }
  if (!lastIsTick) labels.push({ x: RIGHT, text: `${M}手`, anchor: "end" });

  const segments = [];
  let run = null;
  let previous = null;
  const dots = [];
  for (const item of items) {
    const point = { x: x(moveOf(item)), y: y(valueOf(item)) };
    if (previous && moveOf(item) === moveOf(previous) + 1 && run) run.push(point);
    else {
      run = [point];
      segments.push(run);
    }
    previous = item;
    const rate = (item.result.rootInfo.winrate * 100).toFixed(1);
    dots.push({
      index: item.index,
      move: moveOf(item),
      x: point.x,
      y: point.y,
      current: item.index === current,
      label: `${moveOf(item)}手 黒勝率${rate}%`,
    });
  }
  return {
    M, S, low, high, levels, ticks, labels,
    lines: segments.filter((s) => s.length > 1),
    dots,
    top: TOP,
    bottom: BOTTOM,
    left: LEFT,
    right: RIGHT,
  };
}
