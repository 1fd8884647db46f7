// A whole-game analysis in the real window with a real KataGo: 60 positions at 1 s each, timed
// from the button to "解析完了：". What the bridge, polling and drawing add is the time over 60 s.
// Needs a KataGo build (ZELVO_KATAGO_DIR, or ../shared/katago beside the checkout) and the built
// window; says why and exits 0 when either is missing.
//   node scripts/bench-analysis-run.mjs [seconds per position, default 1]
import fs from "node:fs";
import path from "node:path";
import { ZELVO_BIN, startDesktop } from "../tests/support/desktop.mjs";
import { katagoFolder } from "../tests/support/katago.mjs";
import { click, loadRecord, pane, setEngine, shippedChecked, until } from "../tests/desktop/analysis-tools.mjs";

const seconds = Number(process.argv[2] ?? 1);
const KATAGO_DIR = katagoFolder();
if (!KATAGO_DIR) {
  console.log("whole-game analysis: skipped (no KataGo build found; set ZELVO_KATAGO_DIR)");
  process.exit(0);
}
if (!fs.existsSync(ZELVO_BIN)) {
  console.log(`whole-game analysis: skipped (${ZELVO_BIN} is not built)`);
  process.exit(0);
}

// 59 moves on points of even row and column (nothing touches, nothing is captured): 60 positions.
const letters = "acegikmoqs";
const points = [];
for (let i = 0; i < 100; i++) points.push(letters[(i * 7) % 10] + letters[(i * 3 + Math.floor(i / 10)) % 10]);
const moves = [...new Set(points)].slice(0, 59);
const record = "(;GM[1]FF[4]SZ[19]KM[6.5]" + moves.map((p, i) => `;${i % 2 ? "W" : "B"}[${p}]`).join("") + ")";

const d = await startDesktop();
try {
  await shippedChecked(d);
  await setEngine(d, { exe: path.join(KATAGO_DIR, "katago"), model: path.join(KATAGO_DIR, "model.bin.gz"),
    config: "", extraArgs: "", workdir: "", name: "KataGo" });
  await loadRecord(d, record, 0);
  await click(d, "engine-connect");
  await until(d, "(p) => p.state === '● 起動中' || p.state === '起動・接続エラー'", 180000);
  const started = await pane(d);
  if (started.state !== "● 起動中") {
    console.log("whole-game analysis: skipped (KataGo did not start: " + started.status + ")");
  } else {
    await d.eval(`const field = document.getElementById("analysis-seconds");
      field.value = ${JSON.stringify(String(seconds))};
      if (field.value !== ${JSON.stringify(String(seconds))}) {
        field.value = "custom";
        field.dispatchEvent(new Event("change", { bubbles: true }));
        document.getElementById("analysis-custom").value = ${JSON.stringify(String(seconds))};
      }
      field.dispatchEvent(new Event("change", { bubbles: true }));
      return true`);
    const began = Date.now();
    await click(d, "analyze-all");
    await until(d, "(p) => p.status.startsWith('解析完了：') || p.status.startsWith('解析エラー')", 1200000);
    const took = (Date.now() - began) / 1000;
    const done = await pane(d);
    const budget = 60 * seconds * 1.05;
    console.log(`whole-game analysis, 60 positions at ${seconds} s with KataGo in the window:`);
    console.log(`  ${took.toFixed(1)} s from the button to "${done.status}"`);
    console.log(`  overhead ${((took / (60 * seconds) - 1) * 100).toFixed(1)} % over ${60 * seconds} s` +
      `  target ≤ ${budget.toFixed(0)} s: ${took <= budget ? "ok" : "NOT MET"}`);
  }
} finally {
  await d.stop();
}
