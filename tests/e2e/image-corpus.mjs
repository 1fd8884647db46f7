// A seeded corpus of board pictures for the recognition figures: boards drawn by the editor's own
// raster export (in Chromium), printed-diagram boards and boards of raised stones with shadows
// (drawn by ImageMagick), each warped, rotated, scaled, blurred, noised, lit unevenly and saved as
// JPEG by ImageMagick. Nothing is stored: every picture is made again from its seed.
import { execFile } from "node:child_process";
import { GoRules } from "../../web/core/rules.js";
import fs from "node:fs";
import path from "node:path";
import { GoImageBoard, SAMPLE_OFFSETS, surroundPoint } from "../../web/image/board.js";
import { random, randomLine, lineRecord } from "../js/core/games.mjs";

export const CONVERT = process.env.ZELVO_CONVERT || "convert";
const MAX_SIDE = 1600;

function run(args, input) {
  return new Promise((resolve, reject) => {
    // One thread per conversion: the machine is shared, and OpenMP spinning only slows it down.
    const env = { ...process.env, MAGICK_THREAD_LIMIT: "1" };
    const child = execFile(CONVERT, args, { encoding: "buffer", maxBuffer: 1 << 28, env }, (error, stdout, stderr) => {
      if (error) reject(new Error(`${CONVERT} failed: ${stderr}`));
      else resolve(stdout);
    });
    if (input) child.stdin.end(input);
  });
}

/** A seeded random game: its SGF text and the final board (0 empty, 1 black, 2 white). */
export function game(size, seed) {
  const rand = random(seed);
  const moves = Math.round(size * size * (0.25 + rand() * 0.35));
  const { line, final } = randomLine(moves, { size, seed });
  return { sgf: lineRecord(line, size), board: Array.from(final.board), moves: line.length };
}

/**
 * Renders `records` ({sgf, size, moves, coordinates}) with the editor's board image export in the
 * page; returns {png, side, grid: [first, last] intersection pixel} for each.
 */
export async function renderWithEditor(page, records) {
  const out = [];
  for (const record of records) {
    const shot = await page.evaluate(async ({ sgf, moves, coordinates, scale }) => {
      const { S } = await import("/editor/state.js");
      const { rebuild } = await import("/editor/session.js");
      const { refresh } = await import("/editor/refresh.js");
      const { resetHistory } = await import("/editor/history.js");
      const { setCoordinates } = await import("/editor/board.js");
      setCoordinates(coordinates);
      const { root, size } = GoSgf.parse(sgf);
      Object.assign(S, { root, size, choices: new WeakMap(), index: moves, editing: false, dirty: false });
      resetHistory();
      rebuild();
      refresh();
      const board = document.getElementById("board");
      const width = board.getBoundingClientRect().width;
      const surface = GoExport.scaledSurface(board, width, scale);
      const blob = await GoExport.raster(surface, "png");
      const bytes = new Uint8Array(await blob.arrayBuffer());
      let text = "";
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
      const geo = Vennor.peekAnalysisSnapshot().geometry;
      const k = surface.width / geo.extent;
      return { base64: btoa(text), side: surface.width, first: geo.start * k, last: (geo.start + (size - 1) * geo.gap) * k };
    }, { ...record, scale: record.scale ?? 1.5 });
    out.push({ png: Buffer.from(shot.base64, "base64"), side: shot.side, grid: [shot.first, shot.last] });
  }
  return out;
}

/**
 * An ImageMagick drawing of a board: "diagram" (printed: white paper, black lines, outlined white
 * stones) or "raised" (wood, stones with thickness and a shadow, their faces drawn above their
 * intersections as a camera tilted from the near edge sees them).
 */
export async function drawBoard(style, size, board, rand) {
  const unit = 28 + Math.floor(rand() * 16);
  const margin = Math.round(unit * (style === "diagram" ? 0.9 : 0.62));
  const side = 2 * margin + (size - 1) * unit;
  const at = (i) => margin + i * unit;
  const lines = [];
  const paper = style === "diagram" ? "#fbfbf8" : "#d9ae63";
  lines.push(`fill ${paper} rectangle 0,0 ${side},${side}`);
  lines.push(`stroke ${style === "diagram" ? "#111" : "#3b2a14"} stroke-width ${style === "diagram" ? 1.2 : 1.5} fill none`);
  for (let i = 0; i < size; i++) {
    lines.push(`line ${at(0)},${at(i)} ${at(size - 1)},${at(i)}`);
    lines.push(`line ${at(i)},${at(0)} ${at(i)},${at(size - 1)}`);
  }
  lines.push("stroke none");
  const r = unit * 0.48;
  const lift = unit * 0.24;
  for (let i = 0; i < board.length; i++) {
    const colour = board[i];
    if (!colour) continue;
    const x = at(i % size), y = at(Math.floor(i / size));
    if (style === "diagram") {
      if (colour === 1) lines.push(`fill #111 stroke none circle ${x},${y} ${x + r},${y}`);
      else lines.push(`fill #fff stroke #111 stroke-width 1.3 circle ${x},${y} ${x + r - 0.7},${y}`);
      lines.push("stroke none");
    } else {
      const face = colour === 1 ? "#262626" : "#f2f1ea";
      const body = colour === 1 ? "#0c0c0c" : "#a7a49a";
      lines.push(`fill rgba(40,25,5,0.45) ellipse ${x + unit * 0.14},${y + unit * 0.08} ${r},${r * 0.85} 0,360`);
      lines.push(`fill ${body} ellipse ${x},${y} ${r},${r * 0.85} 0,360`);
      lines.push(`fill ${body} rectangle ${x - r},${y - lift} ${x + r},${y}`);
      lines.push(`fill ${face} ellipse ${x},${y - lift} ${r},${r * 0.85} 0,360`);
      const shine = colour === 1 ? "#555" : "#ffffff";
      lines.push(`fill ${shine} ellipse ${x - r * 0.3},${y - lift - r * 0.3} ${r * 0.18},${r * 0.12} 0,360`);
    }
  }
  const png = await run(["-size", `${side}x${side}`, "xc:white", "-draw", lines.join("\n"), "png:-"]);
  return { png, side, grid: [at(0), at(size - 1)] };
}

const TABLES = ["#3b2b1d", "#6f6a63", "#c9c4b8", "#252a30"];

/**
 * Photographs a square drawing: a random perspective (tilt up to about 25°), rotation, scale to a
 * 400–2000 px picture on a table, blur, noise, a ±30 % lighting gradient and JPEG quality 50–90;
 * then reduces it to at most 1600 px as the import dialog does. Returns RGBA pixels and the true
 * corner intersections plus up to 2 px of error.
 */
export async function photograph({ png, side, grid }, rand, { tilted = false } = {}) {
  const target = 400 + Math.floor(rand() * 1600);
  // Foreshortening of the far (top) edge: a tilt of up to ~25° from a near camera.
  const ratio = tilted ? 0.72 + rand() * 0.1 : 0.72 + rand() * 0.28;
  const squash = 0.9 + rand() * 0.1;
  const angle = ((rand() * 2 - 1) * 4 * Math.PI) / 180;
  const jitter = () => (rand() * 2 - 1) * 0.02;
  const quad = [[0.5 - ratio / 2, 0], [0.5 + ratio / 2, 0], [1, squash], [0, squash]]
    .map(([x, y]) => [x + jitter(), y + jitter()])
    .map(([x, y]) => [x - 0.5, y - squash / 2])
    .map(([x, y]) => [x * Math.cos(angle) - y * Math.sin(angle), x * Math.sin(angle) + y * Math.cos(angle)]);
  const xs = quad.map((p) => p[0]), ys = quad.map((p) => p[1]);
  const span = Math.max(Math.max(...xs) - Math.min(...xs), Math.max(...ys) - Math.min(...ys));
  const pad = 0.04 + rand() * 0.06;
  const scale = target / (span * (1 + 2 * pad));
  const width = Math.round((Math.max(...xs) - Math.min(...xs)) * scale * (1 + 2 * pad));
  const height = Math.round((Math.max(...ys) - Math.min(...ys)) * scale * (1 + 2 * pad));
  const dest = quad.map(([x, y]) => ({
    x: (x - Math.min(...xs)) * scale + (width - (Math.max(...xs) - Math.min(...xs)) * scale) / 2,
    y: (y - Math.min(...ys)) * scale + (height - (Math.max(...ys) - Math.min(...ys)) * scale) / 2,
  }));
  const pairs = [[0, 0], [side, 0], [side, side], [0, side]]
    .map(([sx, sy], i) => `${sx},${sy} ${dest[i].x.toFixed(2)},${dest[i].y.toFixed(2)}`).join("  ");
  const blur = (0.3 + rand() * 1.2) * Math.max(1, target / 1000);
  const noise = 0.15 + rand() * 0.45;
  const light = Math.floor(rand() * 360);
  const quality = 50 + Math.floor(rand() * 41);
  const table = TABLES[Math.floor(rand() * TABLES.length)];
  const jpeg = await run([
    "png:-", "-alpha", "off", "-background", table, "-virtual-pixel", "background",
    "-filter", "point", "-interpolate", "bilinear", "-define", `distort:viewport=${width}x${height}+0+0`, "-distort", "Perspective", pairs,
    "-blur", `0x${blur.toFixed(2)}`,
    "(", "-size", `${width}x${height}`, "-define", `gradient:angle=${light}`, "gradient:gray(54%)-white", ")",
    "-compose", "multiply", "-composite", "-evaluate", "multiply", "1.3",
    // ImageMagick's noise is seeded too, or no two runs would see the same pictures.
    "-seed", String(target * 1000 + light), "-attenuate", noise.toFixed(2), "+noise", "Gaussian",
    "-quality", String(quality), "jpg:-",
  ], png);
  const factor = Math.min(1, MAX_SIDE / Math.max(width, height));
  const w = Math.round(width * factor), h = Math.round(height * factor);
  const data = await run(["jpg:-", "-resize", `${w}x${h}!`, "-depth", "8", "rgba:-"], jpeg);
  // Where the drawing's corner intersections landed: the same projective map as the warp.
  const warp = GoImageBoard.transform(dest, 2, 2);
  const error = () => (rand() * 2 - 1) * 2;
  const corners = [[grid[0], grid[0]], [grid[1], grid[0]], [grid[1], grid[1]], [grid[0], grid[1]]].map(([x, y]) => {
    const p = warp(x / side, y / side);
    return { x: p.x * factor + error(), y: p.y * factor + error() };
  });
  return {
    image: { width: w, height: h, data: new Uint8ClampedArray(data.buffer, data.byteOffset, w * h * 4) },
    corners, jpeg, quality, target,
  };
}

/** Compares a recognition with the truth: {points, right, wrong, flagged} (flagged among the wrong). */
export function score(result, truth) {
  let right = 0, wrong = 0, flagged = 0;
  truth.forEach((colour, i) => {
    if (result.board[i] === colour) right++;
    else {
      wrong++;
      if (result.confidence[i] < 0.5) flagged++;
    }
  });
  return { points: truth.length, right, wrong, flagged };
}

export const EMPTY = GoRules.EMPTY;

/**
 * Builds the corpus: for each board size, `perKind` drawings of each kind, each photographed
 * `shots` times. `page` is a page of the editor. Returns [{kind, size, truth, image, corners}].
 */
export async function buildCorpus(page, { sizes = [9, 13, 19], perKind = 1, shots = 1, seed = 1 } = {}) {
  const pictures = [];
  let next = seed;
  for (const size of sizes) {
    for (let k = 0; k < perKind; k++) {
      for (const kind of ["editor", "editor", "diagram", "raised"]) {
        const g = game(size, next++);
        const drawn = kind === "editor"
          ? (await renderWithEditor(page, [{ sgf: g.sgf, size, moves: g.moves, coordinates: next % 2 === 0 }]))[0]
          : await drawBoard(kind, size, g.board, random(next * 13));
        for (let j = 0; j < shots; j++) {
          const shot = await photograph(drawn, random(next * 101 + j), { tilted: kind === "raised" });
          pictures.push({ kind, size, truth: g.board, ...shot });
        }
      }
    }
  }
  return pictures;
}

/**
 * Recognises every picture with `parameters(picture)`; totals overall and by kind, and `silent`:
 * each wrong reading left unflagged ("picture 3 (raised, 19 lines) 16,6: empty read as white, 1.00").
 */
export function measure(pictures, parameters) {
  const total = { points: 0, right: 0, wrong: 0, flagged: 0 };
  const kinds = {};
  const silent = [];
  const names = ["empty", "black", "white"];
  for (const [n, p] of pictures.entries()) {
    const result = GoImageBoard.recognize(p.image, p.corners, p.size, p.size, parameters(p));
    const s = score(result, p.truth);
    p.truth.forEach((colour, i) => {
      if (result.board[i] === colour || result.confidence[i] < 0.5) return;
      silent.push(`picture ${n} (${p.kind}, ${p.size} lines) ${i % p.size},${Math.floor(i / p.size)}: `
        + `${names[colour]} read as ${names[result.board[i]]}, ${result.confidence[i].toFixed(2)}`);
    });
    kinds[p.kind] ??= { points: 0, right: 0, wrong: 0, flagged: 0 };
    for (const key of Object.keys(total)) {
      total[key] += s[key];
      kinds[p.kind][key] += s[key];
    }
  }
  return { total, kinds, silent };
}

/** "99.69 % right, 14 of 15 wrong flagged (93.3 %)" */
export function figure({ points, right, wrong, flagged }) {
  const share = (a, b) => (b ? ((100 * a) / b).toFixed(2) : "100.00");
  return `${share(right, points)} % of ${points} right, ${flagged} of ${wrong} wrong flagged (${share(flagged, wrong)} %)`;
}

/**
 * Writes every wrong reading left unflagged to `dir`: a line in readings.txt (truth, reading,
 * certainty and the luminances of its samples) and a magnified crop of the picture around it with
 * the samples drawn (centre red, surround green, outline cyan).
 */
export async function dumpSilent(pictures, parameters, dir) {
  fs.mkdirSync(dir, { recursive: true });
  const names = ["empty", "black", "white"];
  const lines = [];
  for (const [n, p] of pictures.entries()) {
    const options = parameters(p);
    const result = GoImageBoard.recognize(p.image, p.corners, p.size, p.size, options);
    const map = GoImageBoard.transform(p.corners, p.size, p.size);
    const shift = GoImageBoard.sampleShift(p.corners, options.offset);
    const { width, height, data } = p.image;
    for (const [i, colour] of p.truth.entries()) {
      if (result.board[i] === colour || result.confidence[i] < 0.5) continue;
      const u = i % p.size, v = Math.floor(i / p.size);
      const at = (du, dv) => {
        const q = map(u + du, v + dv + shift);
        return [Math.round(q.x), Math.round(q.y)];
      };
      const lum = ([x, y]) => {
        if (x < 0 || y < 0 || x >= width || y >= height) return "-";
        const j = (y * width + x) * 4;
        return Math.round(0.2126 * data[j] + 0.7152 * data[j + 1] + 0.0722 * data[j + 2]);
      };
      // Surround samples past the outermost lines are taken from inside, as recognition does.
      const surround = options.strict ? SAMPLE_OFFSETS.surround : SAMPLE_OFFSETS.surround.map(([du, dv]) => {
        const [su, sv] = surroundPoint(u, v, du, dv, p.size, p.size, shift);
        return [su - u, sv - v];
      });
      const sets = [["red", SAMPLE_OFFSETS.centre], ["lime", surround], ["cyan", SAMPLE_OFFSETS.outline]]
        .map(([fill, offsets]) => [fill, offsets.map(([du, dv]) => at(du, dv))]);
      const name = `picture-${n}-${u}-${v}`;
      lines.push(`${name} (${p.kind}, ${p.size} lines, JPEG q${p.quality}): ${names[colour]} read as `
        + `${names[result.board[i]]}, ${result.confidence[i].toFixed(2)}; `
        + sets.map(([fill, points]) => `${fill} ${points.map(lum).join(" ")}`).join("; "));
      const unit = Math.hypot(map(u + 1, v).x - map(u, v).x, map(u + 1, v).y - map(u, v).y);
      const half = Math.max(20, Math.round(unit * 1.6));
      const [cx, cy] = at(0, -shift);
      const r = Math.max(1, Math.round(half / 50));
      // A crop reaching past the picture's edge is cut there.
      const ox = Math.max(0, cx - half), oy = Math.max(0, cy - half);
      const draw = sets.flatMap(([fill, points]) => points.map(([x, y]) => {
        const [dx, dy] = [x - ox, y - oy];
        return `fill ${fill} circle ${dx},${dy} ${dx + r},${dy}`;
      }));
      await run(["-size", `${width}x${height}`, "-depth", "8", "rgba:-", "-alpha", "off",
        "-crop", `${cx + half - ox}x${cy + half - oy}+${ox}+${oy}`, "+repage", "-draw", draw.join("\n"),
        "-filter", "point", "-resize", `${Math.max(200, Math.round(30000 / half))}%`, path.join(dir, `${name}.png`)],
        Buffer.from(data.buffer, data.byteOffset, data.byteLength));
    }
  }
  fs.writeFileSync(path.join(dir, "readings.txt"), lines.map((l) => `${l}\n`).join(""));
  return lines.length;
}
