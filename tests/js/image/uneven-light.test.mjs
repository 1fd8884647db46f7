// Recognition and the corner search on seeded photos in uneven light (scene.mjs): a light
// gradient of 40 %, a soft shadow over a third of the board, a glare spot, warm and cool white
// balance, thick stones at an angle, a board partly outside the picture, patterned tables and a
// screenshot with coordinates; each blurred, noised and saved as JPEG of quality 50–85.
import { test } from "node:test";
import assert from "node:assert/strict";
import { GoImageBoard } from "../../../web/image/board.js";
import { photograph, position } from "./scene.mjs";

const PHOTO = { width: 560, height: 420, blur: 0.8, noise: 3 };
const PICTURES = [
  { name: "gradient, warm light", size: 19, tilt: 15, gradient: 0.4, cast: "warm", quality: 70 },
  { name: "shadow over a third", size: 19, tilt: 20, roll: 2, shadow: 0.45, quality: 60 },
  { name: "glare spot, cool light", size: 19, tilt: 8, glare: 0.5, cast: "cool", quality: 75 },
  { name: "gradient and shadow", size: 13, tilt: 25, distance: 1.6, gradient: 0.4, shadow: 0.45, quality: 55 },
  { name: "small board, warm gradient", size: 9, tilt: 10, gradient: 0.4, cast: "warm", quality: 85 },
  { name: "thick stones, strong perspective", size: 19, tilt: 25, distance: 1.3, stoneHeight: 0.42, quality: 65 },
  { name: "board partly outside", size: 19, tilt: 20, distance: 1.5, cut: 0.12, quality: 70 },
  { name: "planked table", size: 13, tilt: 12, table: "planks", gradient: 0.3, quality: 80 },
  { name: "screenshot with coordinates", size: 19, screenshot: true, width: 600, blur: 0, noise: 0, quality: 85 },
  { name: "cool light, glare and shadow", size: 9, tilt: 18, cast: "cool", glare: 0.45, shadow: 0.45, quality: 60 },
  { name: "white stones shaded to the wood", size: 19, tilt: 14, ambient: 0.25, shadow: 0.5, quality: 70 },
  { name: "checked cloth, warm gradient", size: 13, tilt: 16, table: "cloth", gradient: 0.4, cast: "warm", quality: 50 },
];

const pictures = PICTURES.map((p, i) => ({
  ...p, shot: photograph({ ...PHOTO, ...p, seed: 900 + i, board: position(p.size, 900 + i) }),
}));

test("recognition with the default settings on photos in uneven light", () => {
  let wrong = 0, flagged = 0, right = 0, rightFlagged = 0;
  const lines = [];
  for (const { name, shot } of pictures) {
    const { cols, rows } = shot.range;
    const result = GoImageBoard.recognize(shot.image, shot.corners, cols, rows, {});
    let ok = 0;
    shot.truth.forEach((colour, i) => {
      const doubtful = result.confidence[i] < 0.5;
      if (result.board[i] === colour) {
        ok++;
        rightFlagged += doubtful;
      } else {
        wrong++;
        flagged += doubtful;
      }
    });
    right += ok;
    lines.push(`${name}: ${ok}/${shot.truth.length} right`);
    assert.ok(ok / shot.truth.length >= 0.995, lines.at(-1));
  }
  console.log([...lines, `wrong ${wrong}, flagged ${flagged}; right ${right}, flagged ${rightFlagged}`].join("\n"));
  assert.ok(flagged >= 0.9 * wrong, `${flagged} of ${wrong} wrong readings flagged`);
  assert.ok(rightFlagged <= 0.02 * right, `${rightFlagged} of ${right} right readings flagged`);
});

test("the corner search finds the grid of photos and screenshots, or says it found none", () => {
  const found = [];
  for (const { name, shot } of pictures) {
    const result = GoImageBoard.findCorners(shot.image);
    const error = result ? Math.max(...result.corners.map((c, i) => Math.hypot(c.x - shot.corners[i].x, c.y - shot.corners[i].y))) / shot.grid : Infinity;
    const lines = result ? `${result.cols} × ${result.rows} of ${result.lines}` : "none";
    found.push({ name, error, lines, shot, result });
  }
  console.log(found.map(({ name, error, lines }) => `${name}: ${lines}, corners off by ${error.toFixed(2)} grid units`).join("\n"));
  // Within a quarter of the grid on 95 % of the pictures, with the lines they name.
  const near = found.filter(({ error }) => error <= 0.25);
  assert.ok(near.length >= 0.95 * found.length, `${near.length} of ${found.length} within a quarter of the grid`);
  for (const { name, result, shot } of near) {
    const { left, top, cols, rows } = shot.range;
    assert.deepEqual([result.left, result.top, result.cols, result.rows, result.lines], [left, top, cols, rows, shot.size], name);
  }
  // A picture without a board: no corners.
  const plain = { width: 300, height: 200, data: new Uint8ClampedArray(300 * 200 * 4).fill(200) };
  assert.equal(GoImageBoard.findCorners(plain), null);
  assert.equal(GoImageBoard.findCorners({ width: 0, height: 0, data: new Uint8ClampedArray(0) }), null);
});
