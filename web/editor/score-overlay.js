// The scoring mode's marks over the board: owned and neutral empty points, and rings on stones in
// seki. The mode keeps its open session in `S.scoreSession`.
import { GoRules } from "../core/rules.js";
import { S, el } from "./state.js";
import { displayPoint } from "./geometry.js";

/** The overlay: owned and neutral empty points, and rings on stones marked seki. */
export function drawScore(ctx, geo) {
  const session = S.scoreSession;
  if (!session?.result) return;
  const { gap, start } = geo;
  const size = session.state.size;
  const { board, owner } = session.result;
  const canvas = el("board");
  const px = canvas?.clientWidth ? geo.extent / canvas.clientWidth : 1;
  const xy = (p) => {
    const d = displayPoint(p, size, S.boardRotation, S.boardMirror);
    return [start + (d % size) * gap, start + Math.floor(d / size) * gap];
  };
  const side = Math.max(3, 0.24 * gap);
  const dot = Math.max(1, 0.055 * gap);
  ctx.save();
  ctx.lineWidth = px;
  for (let p = 0; p < size * size; p++) {
    if (board[p] !== GoRules.EMPTY) continue;
    const [x, y] = xy(p);
    if (owner[p] === GoRules.BLACK || owner[p] === GoRules.WHITE) {
      ctx.fillStyle = owner[p] === GoRules.BLACK ? "#151515" : "#ffffff";
      ctx.strokeStyle = "#555";
      ctx.fillRect(x - side / 2, y - side / 2, side, side);
      ctx.strokeRect(x - side / 2, y - side / 2, side, side);
    } else {
      ctx.fillStyle = "#b53028";
      ctx.beginPath();
      ctx.arc(x, y, dot, 0, Math.PI * 2);
      ctx.fill();
    }
  }
  ctx.strokeStyle = "#0786d1";
  ctx.lineWidth = 2 * px;
  for (const p of session.seki) {
    const [x, y] = xy(p);
    ctx.beginPath();
    ctx.arc(x, y, 0.35 * gap, 0, Math.PI * 2);
    ctx.stroke();
  }
  ctx.restore();
}
