import { test } from "node:test";
import assert from "node:assert/strict";
import { GoImageBoard, MSG_RANGE, MSG_ORDER, MSG_CLOCKWISE, MSG_OUTSIDE, MSG_POSITION,
  MSG_CAPTURED, MSG_HANDICAP } from "../../../web/image/board.js";
import { blank, fill, frontal } from "./paint.mjs";

const throwsMessage = (fn, message) => assert.throws(fn, (e) => e instanceof Error && e.message === message);
const square = [{ x: 0, y: 0 }, { x: 360, y: 0 }, { x: 360, y: 360 }, { x: 0, y: 360 }];

test("transform: corner checks", () => {
  const pts = (...xy) => xy.map(([x, y]) => ({ x, y }));
  const cases = [
    [square.slice(0, 3), 19, 19, MSG_RANGE],
    [square, 1, 19, MSG_RANGE],
    [square, 19, 1, MSG_RANGE],
    [pts([0, 0], [0, 360], [360, 360], [360, 0]), 19, 19, MSG_CLOCKWISE],
    [pts([0, 0], [360, 0], [0, 360], [360, 360]), 19, 19, MSG_ORDER], // bow tie
    [pts([0, 0], [0, 0], [0, 0], [0, 360]), 19, 19, MSG_ORDER], // three in one place
    [pts([0, 0], [360, 0], [180, 0.001], [0, 360]), 19, 19, MSG_ORDER], // nearly collinear
    [pts([0, 0], [360, 0], [120, 120], [0, 360]), 19, 19, MSG_ORDER], // not convex
    [pts([0, 0], [NaN, 0], [360, 360], [0, 360]), 19, 19, MSG_ORDER],
    [pts([0, 0], [1e200, 0], [1e200, 1e200], [0, 1e200]), 19, 19, MSG_ORDER],
  ];
  for (const [corners, cols, rows, message] of cases) {
    throwsMessage(() => GoImageBoard.transform(corners, cols, rows), message);
  }
});

test("transform: frontal and perspective fits pass through the corners", () => {
  const frontalMap = GoImageBoard.transform(square, 19, 19);
  assert.deepEqual(frontalMap(9, 9), { x: 180, y: 180 });
  const corners = [{ x: 120, y: 40 }, { x: 480, y: 55 }, { x: 590, y: 420 }, { x: 20, y: 400 }];
  const map = GoImageBoard.transform(corners, 13, 7);
  [[0, 0], [12, 0], [12, 6], [0, 6]].forEach(([u, v], i) => {
    const p = map(u, v);
    assert.ok(Math.abs(p.x - corners[i].x) < 1e-6 && Math.abs(p.y - corners[i].y) < 1e-6);
  });
  // Straight lines stay straight: the middle of column 0 lies on the left edge.
  const mid = map(0, 3);
  const cross = (corners[3].x - corners[0].x) * (mid.y - corners[0].y) - (corners[3].y - corners[0].y) * (mid.x - corners[0].x);
  assert.ok(Math.abs(cross) < 1e-6);
  // Corners squeezed into a fraction of a pixel are refused before any fit.
  throwsMessage(() => GoImageBoard.transform(square.map((p) => ({ x: p.x * 1e-3 + 1e9, y: p.y * 1e-3 })), 19, 19), MSG_ORDER);
});

test("automatic offset: 0.25 rows up only when the top edge is under 0.85 of the bottom", () => {
  const trapezoid = (ratio) => [{ x: 200 - 200 * ratio, y: 0 }, { x: 200 + 200 * ratio, y: 0 }, { x: 400, y: 300 }, { x: 0, y: 300 }];
  assert.equal(GoImageBoard.sampleShift(trapezoid(0.8), "auto"), -0.25);
  assert.equal(GoImageBoard.sampleShift(trapezoid(0.9), "auto"), 0);
  assert.equal(GoImageBoard.sampleShift(trapezoid(0.8), 0), 0);
  assert.equal(GoImageBoard.sampleShift(trapezoid(0.9), -0.35), -0.35);
});

test("recognize: a clean frontal board reads back exactly and with full certainty", () => {
  const board = [0, 1, 2, 0, 2, 1, 1, 0, 0, 2, 0, 0, 1, 2, 2, 0, 0, 1, 0, 2];
  const { image, corners } = frontal(5, 4, board);
  const result = GoImageBoard.recognize(image, corners, 5, 4, {});
  assert.deepEqual(result.board, board);
  assert.ok(result.confidence.every((c) => c === 1), String(result.confidence));
  // Lighting the picture darker keeps the reading (thresholds are relative to the board).
  const dim = { ...image, data: image.data.map((value, i) => (i % 4 === 3 ? value : value * 0.8)) };
  assert.deepEqual(GoImageBoard.recognize(dim, corners, 5, 4, {}).board, board);
});

test("recognize: black certainty follows the share of dark centre samples", () => {
  // A 3 × 3 range one grid unit (100 px) apart; the middle intersection gets `n` dark samples.
  const corners = [{ x: 100, y: 100 }, { x: 300, y: 100 }, { x: 300, y: 300 }, { x: 100, y: 300 }];
  const offsets = [];
  for (const du of [-0.3, -0.2, -0.1, 0.1, 0.2, 0.3]) {
    for (const dv of [-0.3, -0.2, -0.1, 0.1, 0.2, 0.3]) if (du * du + dv * dv < 0.12) offsets.push([du, dv]);
  }
  assert.equal(offsets.length, 24);
  for (const [n, colour, certainty] of [[24, 1, 1], [14, 1, 0.367], [12, 0, 0.35], [0, 0, 1]]) {
    const image = blank(400, 400);
    const dark = new Set(offsets.slice(0, n).map(([du, dv]) => `${Math.round(200 + du * 100)},${Math.round(200 + dv * 100)}`));
    fill(image, (x, y) => dark.has(`${x},${y}`), [15, 15, 15]);
    const result = GoImageBoard.recognize(image, corners, 3, 3, { offset: 0 });
    assert.equal(result.board[4], colour, `${n} dark`);
    assert.ok(Math.abs(result.confidence[4] - certainty) < 0.01, `${n} dark: ${result.confidence[4]}`);
  }
});

test("recognize: intersections at the picture's edge need 8 centre samples inside", () => {
  const { image } = frontal(3, 3, new Array(9).fill(0), { unit: 40, margin: 0 });
  const corners = (m) => [{ x: m, y: m }, { x: 80 - m, y: m }, { x: 80 - m, y: 80 - m }, { x: m, y: 80 - m }];
  // Corners on the picture's edge: the corner intersections keep 6 of their 24 samples.
  const edge = blank(81, 81);
  throwsMessage(() => GoImageBoard.recognize(edge, corners(0), 3, 3, { offset: 0 }), MSG_OUTSIDE);
  // Half a grid unit inside: every intersection has enough samples.
  assert.equal(GoImageBoard.recognize(image, corners(20), 3, 3, { offset: 0 }).board.length, 9);
  throwsMessage(() => GoImageBoard.recognize(image, corners(-40), 3, 3, { offset: 0 }), MSG_OUTSIDE);
});

test("toSgf: exact text, partial ranges, komi forms and refusals", () => {
  const board = new Array(361).fill(0);
  board[0] = 1;
  assert.equal(GoImageBoard.toSgf({ size: 19, left: 0, top: 0, cols: 19, rows: 19, board, komi: 6.5 }),
    "(;GM[1]FF[4]CA[UTF-8]SZ[19]KM[6.5]HA[0]PL[B]GN[画像から取り込んだ局面]AB[aa]XVNIMAGE[1]XVNCAPB[0]XVNCAPW[0])");
  const part = new Array(13 * 7).fill(0);
  part[0] = 2;
  part[13 * 7 - 1] = 1;
  part[1] = 1;
  assert.equal(GoImageBoard.toSgf({ size: 13, left: 0, top: 6, cols: 13, rows: 7, board: part, turn: "W", komi: -3,
    capturedBlack: 2, capturedWhite: 11, handicap: 2 }),
  "(;GM[1]FF[4]CA[UTF-8]SZ[13]KM[-3]HA[2]PL[W]GN[画像から取り込んだ局面]AB[bg][mm]AW[ag]XVNIMAGE[1]XVNCAPB[2]XVNCAPW[11]XVNPARTIAL[1])");
  const full13 = GoImageBoard.toSgf({ size: 13, left: 0, top: 0, cols: 13, rows: 13, board: new Array(169).fill(0), komi: 0.5 });
  assert.ok(!full13.includes("XVNPARTIAL") && full13.includes("KM[0.5]"));
  const base = { size: 9, left: 0, top: 0, cols: 9, rows: 9, board: new Array(81).fill(0) };
  const refusals = [
    [{ size: 3 }, MSG_POSITION], [{ size: 20, cols: 9 }, MSG_POSITION], [{ left: 1 }, MSG_POSITION],
    [{ top: -1, rows: 2, board: new Array(18).fill(0) }, MSG_POSITION], [{ board: new Array(80).fill(0) }, MSG_POSITION],
    [{ board: [...new Array(80).fill(0), 3] }, MSG_POSITION], [{ turn: "X" }, MSG_POSITION], [{ komi: 100.5 }, MSG_POSITION],
    [{ komi: NaN }, MSG_POSITION], [{ capturedBlack: 10000 }, MSG_CAPTURED], [{ capturedWhite: 1.5 }, MSG_CAPTURED],
    [{ handicap: 10 }, MSG_HANDICAP], [{ handicap: -1 }, MSG_HANDICAP],
  ];
  for (const [change, message] of refusals) throwsMessage(() => GoImageBoard.toSgf({ ...base, ...change }), message);
});

test("samples stay on the board and readings resting on shadows are doubtful", () => {
  // Top row with the samples moved up a quarter row: the board ends 0.6 units above the top line,
  // beyond lies a dark table; the empty top row still reads empty and certain.
  const unit = 40, top = 44;
  const table = fill(blank(5 * unit, 3 * unit + top), (x, y) => y < top - 0.6 * unit, [50, 45, 40]);
  const corners = [{ x: 20, y: top }, { x: 180, y: top }, { x: 180, y: top + 2 * unit }, { x: 20, y: top + 2 * unit }];
  const guarded = GoImageBoard.recognize(table, corners, 5, 3, { offset: -0.25 });
  assert.deepEqual(guarded.board, new Array(15).fill(0));
  assert.ok(guarded.confidence.every((c) => c === 1));

  // An empty point whose four surround samples lie in shadows, on an otherwise empty board.
  const shade = fill(blank(280, 280), (x, y) => [[118, 118], [162, 118], [118, 162], [162, 162]]
    .some(([sx, sy]) => Math.abs(x - sx) < 8 && Math.abs(y - sy) < 8), [120, 95, 55]);
  const square7 = [{ x: 20, y: 20 }, { x: 260, y: 20 }, { x: 260, y: 260 }, { x: 20, y: 260 }];
  const centre = 3 * 7 + 3;
  const unguarded = GoImageBoard.recognize(shade, square7, 7, 7, { offset: 0, strict: true });
  assert.deepEqual([unguarded.board[centre], unguarded.confidence[centre]], [2, 1]);
  // Measured against the wood of the squares around it, it is bare wood, and certainly so.
  const read = GoImageBoard.recognize(shade, square7, 7, 7, { offset: 0 });
  assert.deepEqual([read.board[centre], read.confidence[centre]], [0, 1]);

  // A crowded board: every square's middle lies in a grey stone or shadow, so the neighbourhood is
  // no better a reference; the yellow wood at the intersections is still not a white stone.
  const crowded = fill(blank(280, 280), (x, y) => Math.abs(((x - 20) % 40) - 20) < 8 && Math.abs(((y - 20) % 40) - 20) < 8, [60, 60, 60]);
  assert.deepEqual(GoImageBoard.recognize(crowded, square7, 7, 7, { offset: 0, strict: true }).board[centre], 2);
  const checked = GoImageBoard.recognize(crowded, square7, 7, 7, { offset: 0 });
  assert.ok(checked.board.every((c) => c === 0));
  assert.ok(checked.confidence.every((c) => c < 0.5));
  // A real white stone among them keeps its reading.
  fill(crowded, (x, y) => (x - 140) ** 2 + (y - 140) ** 2 < 18 ** 2, [240, 240, 238]);
  const stone = GoImageBoard.recognize(crowded, square7, 7, 7, { offset: 0 });
  assert.deepEqual([stone.board[centre], stone.confidence[centre]], [2, 1]);
});

test("confident readings that rest on doubtful samples are mended or flagged", () => {
  const square5 = [{ x: 30, y: 30 }, { x: 150, y: 30 }, { x: 150, y: 150 }, { x: 30, y: 150 }];
  const at = (u, v) => v * 5 + u;
  const disc = (cx, cy, r0, r1) => (x, y) => {
    const d = Math.hypot(x - cx, y - cy);
    return d >= r0 && d <= r1;
  };
  const cases = [
    {
      // A white stone on the right edge; past the margin lies a bright frame, where the right-hand
      // surround samples would fall: they are taken inside instead, and the stone reads white.
      name: "edge stone beside a bright frame",
      paint: (img) => {
        fill(img, (x) => x >= 166, [250, 250, 250]);
        fill(img, disc(150, 90, 0, 14), [245, 245, 242]);
      },
      point: at(4, 2), strict: [0, 1], read: [2, 1],
    },
    {
      // A bare corner whose one inner square is in shadow: its surround samples are spread over
      // four squares inside, so the shadow does not make the wood look like a white stone.
      name: "corner beside a shadow",
      paint: (img) => fill(img, (x, y) => Math.abs(x - 46) < 9 && Math.abs(y - 46) < 9, [60, 50, 40]),
      point: at(0, 0), strict: [0, 1], read: [0, 1],
    },
    {
      // Bare wood ringed by dark stones and shadows that cover every surround sample: brighter than
      // its "board", ringed, yet as coloured as the wood around it, so not a white stone.
      name: "wood among dark stones",
      paint: (img) => fill(img, disc(90, 90, 15, 35), [50, 50, 50]),
      point: at(2, 2), strict: [2, 1], read: [0, 1],
    },
    {
      // A grey stone barely brighter than a bright board (a white stone in shade): empty by its
      // surround, but far less coloured than the wood, so white.
      name: "pale stone on a bright board",
      paint: (img) => fill(img, disc(90, 90, 0, 14), [190, 188, 185]),
      point: at(2, 2), strict: [0, 1], read: [2, 1],
    },
    {
      // A printed diagram (white paper) whose white stone's ring the outline samples mostly miss.
      name: "diagram stone with its ring mostly missed",
      paper: true,
      paint: (img) => fill(img, (x, y) => x > 90 && y < 90 && disc(90, 90, 13, 15)(x, y), [20, 20, 20]),
      point: at(2, 2), strict: [0, 1], read: [0, 0.35],
    },
  ];
  for (const { name, paper, paint, point, strict, read } of cases) {
    const image = blank(180, 180, paper ? [250, 250, 250] : [220, 180, 110]);
    paint(image);
    const reading = (options) => {
      const r = GoImageBoard.recognize(image, square5, 5, 5, { offset: 0, ...options });
      return [r.board[point], r.confidence[point]];
    };
    assert.deepEqual(reading({ strict: true }), strict, `${name}, as first designed`);
    assert.deepEqual(reading({}), read, name);
    // Nothing away from the painted point is put in doubt.
    const all = GoImageBoard.recognize(image, square5, 5, 5, { offset: 0 });
    const near = (i) => Math.abs((i % 5) - (point % 5)) <= 1 && Math.abs(Math.floor(i / 5) - Math.floor(point / 5)) <= 1;
    assert.ok(all.confidence.every((c, i) => near(i) || c === 1), `${name}: ${all.confidence}`);
  }
});
