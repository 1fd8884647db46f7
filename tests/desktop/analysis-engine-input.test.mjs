// Whole-game runs on the analysis engine in the real window with the test engine: records the
// query must carry as they are (no moves, setup only, handicap under Chinese rules), lines it cannot
// take, and an engine killed in the middle of a run.
import { test } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { startDesktop } from "../support/desktop.mjs";
import { TEST_ENGINE } from "./host-tools.mjs";
import { click, engineFiles, loadRecord, pane, setEngine, shippedChecked, until } from "./analysis-tools.mjs";

const RECORD = "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc];W[gg];B[cg];W[gc];B[ee];W[dd])";
const passes = (n) => "(;GM[1]FF[4]SZ[9]KM[6.5]" + Array.from({ length: n }, (_, i) => (i % 2 ? ";W[]" : ";B[]")).join("") + ")";

/** The whole-line queries the analysis engine was sent, from its echoed input. */
const queriesIn = (file) => fs.readFileSync(file, "utf8").split("\n")
  .filter((l) => l.startsWith("{")).map((l) => JSON.parse(l)).filter((q) => Array.isArray(q.analyzeTurns));

async function runAll(d) {
  await click(d, "analyze-all");
  await until(d, "(p) => !p.analyzing && p.status !== ''", 60000);
  return pane(d);
}

test("records without moves, setup only, handicap under Chinese rules, too long, and an engine killed mid-run", async () => {
  const { dir, model } = engineFiles();
  const echo = path.join(dir, "input.txt");
  const d = await startDesktop();
  try {
    await shippedChecked(d);
    await setEngine(d, { exe: TEST_ENGINE, model, config: "", extraArgs: `-test-mode echo-input=${echo}`, workdir: "" });
    await click(d, "engine-connect");
    await until(d, "(p) => p.state === '● 起動中'", 60000);
    await d.eval(`RoveDialogs.confirm = async () => true; return true`);

    const cases = [
      ["no moves", "(;GM[1]FF[4]SZ[19]KM[6.5])", 1, { moves: [], initialStones: [], initialPlayer: "B", rules: "japanese" }],
      ["setup only", "(;GM[1]FF[4]SZ[9]KM[0]AB[cc][gg]AW[cg]PL[W])", 1,
        { moves: [], initialStones: [["B", "C7"], ["W", "C3"], ["B", "G3"]], initialPlayer: "W", rules: "japanese" }],
      ["handicap, Chinese rules", "(;GM[1]FF[4]SZ[9]HA[2]KM[0.5]RU[Chinese]AB[cc][gg];W[cg];B[gc])", 3,
        { moves: [["W", "C3"], ["B", "G7"]], initialStones: [["B", "C7"], ["B", "G3"]], initialPlayer: "W", rules: "chinese", komi: 0.5 }],
    ];
    for (const [name, sgf, positions, sent] of cases) {
      await loadRecord(d, sgf, 0);
      const p = await runAll(d);
      assert.match(p.status, new RegExp(`^解析完了：${positions} ／ `), name);
      assert.deepEqual(p.progress, { state: "done", done: positions, total: positions }, name);
      const query = queriesIn(echo).at(-1);
      for (const [key, value] of Object.entries(sent)) assert.deepEqual(query[key], value, `${name}: ${key}`);
    }

    // Lines the whole-game run does not take: refused with the reason before anything is sent.
    const before = queriesIn(echo).length;
    for (const [name, sgf, message] of [
      ["19,999 moves (the most a record holds)", passes(19999), "全局解析は2000局面以内で指定してください。"],
      ["setup in the middle", "(;GM[1]FF[4]SZ[9]KM[6.5];B[cc];AB[ee];W[gg])",
        "途中で配置石・手番を変更した棋譜の全局解析には未対応です。現在局面は配置図として解析できます。"],
    ]) {
      await loadRecord(d, sgf, 0);
      await click(d, "analyze-all");
      await until(d, `(p) => p.status === ${JSON.stringify(message)}`);
      assert.equal((await pane(d)).analyzing, false, name);
    }
    assert.equal(queriesIn(echo).length, before);

    // KataGo killed after three positions: the message, the three results, the record unchanged;
    // the next run starts the analysis engine again.
    await click(d, "engine-disconnect");
    await until(d, "(p) => !p.state.startsWith('● 起動中')");
    await setEngine(d, { extraArgs: "-test-mode die-in-analysis=3,exit-signal=9" });
    await click(d, "engine-connect");
    await until(d, "(p) => p.state === '● 起動中'", 60000);
    await loadRecord(d, RECORD, 0);
    const record = () => d.eval("return Vennor.peekAnalysisSnapshot().sgf");
    const sgf = await record();
    let p = await runAll(d);
    assert.match(p.status, /^解析エラー：解析エンジンが終了しました。終わった局面の結果は残しています。（.+）$/);
    assert.equal(p.indexes.length, 3);
    assert.deepEqual(p.progress, { state: "interrupted", done: 3, total: 7 });
    assert.equal(await record(), sgf);
    assert.equal(p.state, "● 起動中");
    p = await runAll(d);
    assert.match(p.status, /^解析エラー：解析エンジンが終了しました。/);
    assert.equal(p.indexes.length, 3);
  } finally {
    await d.stop();
  }
});
