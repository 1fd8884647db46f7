// Reading the match form, the root properties of a match, and the pane's texts.
import { test } from "node:test";
import assert from "node:assert/strict";
import {
  readMatch, matchProperties, localDate, setupKey, recordFileName, thinkingText, humanTurnText, evaluationText,
  REGISTRATION_MESSAGE, TWO_HUMANS_MESSAGE, KOMI_MESSAGE, POLICY_MESSAGE,
} from "../../../web/match/setup.js";
import { TIME_MESSAGE, VISITS_MESSAGE } from "../../../web/match/core.js";

const current = { name: "いつもの", exe: "/opt/katago", model: "/opt/m.bin.gz", config: "", workdir: "", extraArgs: [] };
const registrations = { current, profiles: [{ ...current, name: "強い", model: "/opt/b18.bin.gz" }, { name: "空", exe: "", model: "" }] };
const human = { player: "human", time: "0", customTime: "1", visits: "500", customVisits: "500", name: "" };
const engine = { player: "current", time: "1.0", customTime: "1", visits: "500", customVisits: "500", name: "" };
const form = (over = {}) => ({
  black: human, white: engine, rules: "japanese", komi: "6.5", gameName: "", autoResign: true, threshold: "0.1", turns: "3", ...over,
});

test("a human against the current engine, with the defaults", () => {
  const match = readMatch(form(), registrations);
  assert.deepEqual(match.players.B, { human: true, name: "人間", seconds: 0, remaining: 0 });
  assert.deepEqual(match.players.W, { human: false, config: current, name: "いつもの", seconds: 1, visits: 500 });
  assert.deepEqual(match.policy, { enabled: true, threshold: 0.001, turns: 3 });
  assert.equal(match.komi, 6.5);
  assert.equal(match.rules, "japanese");
});

test("players: custom limits, typed names, saved registrations", () => {
  const match = readMatch(form({
    black: { ...human, time: "custom", customTime: "45.5", name: "  山田 " },
    white: { ...engine, player: "profile:強い", time: "0", visits: "custom", customVisits: "1000000000" },
    rules: "chinese", komi: "-3", threshold: "10", turns: "20", autoResign: false, gameName: " 練習 ",
  }), registrations);
  assert.deepEqual(match.players.B, { human: true, name: "山田", seconds: 45.5, remaining: 45500 });
  assert.equal(match.players.W.name, "強い");
  assert.equal(match.players.W.visits, 1000000000);
  assert.equal(match.players.W.seconds, 0);
  assert.deepEqual([match.rules, match.komi, match.gameName], ["chinese", -3, "練習"]);
  assert.deepEqual(match.policy, { enabled: false, threshold: 0.1, turns: 20 });
  const unnamed = readMatch(form({ white: engine }), { current: { ...current, name: "" } });
  assert.equal(unnamed.players.W.name, "KataGo");
});

test("each bad value gives its message", () => {
  const cases = [
    [{ black: { ...human, time: "custom", customTime: "" } }, TIME_MESSAGE],
    [{ black: { ...human, time: "custom", customTime: "0.05" } }, TIME_MESSAGE],
    [{ white: { ...engine, time: "custom", customTime: "-1" } }, TIME_MESSAGE],
    [{ white: { ...engine, visits: "custom", customVisits: "0" } }, VISITS_MESSAGE],
    [{ white: { ...engine, visits: "custom", customVisits: "2.5" } }, VISITS_MESSAGE],
    [{ white: { ...engine, visits: "custom", customVisits: "" } }, VISITS_MESSAGE],
    [{ white: { ...engine, player: "profile:空" } }, REGISTRATION_MESSAGE],
    [{ white: { ...engine, player: "profile:ない" } }, REGISTRATION_MESSAGE],
    [{ white: human }, TWO_HUMANS_MESSAGE],
    [{ komi: "6.3" }, KOMI_MESSAGE],
    [{ komi: "" }, KOMI_MESSAGE],
    [{ threshold: "10.1" }, POLICY_MESSAGE],
    [{ threshold: "0.15" }, POLICY_MESSAGE],
    [{ threshold: "" }, POLICY_MESSAGE],
    [{ turns: "0" }, POLICY_MESSAGE],
    [{ turns: "21" }, POLICY_MESSAGE],
    [{ turns: "2.5" }, POLICY_MESSAGE],
  ];
  for (const [over, message] of cases) {
    assert.throws(() => readMatch(form(over), registrations), { message }, JSON.stringify(over));
  }
  assert.throws(() => readMatch(form(), {}), { message: REGISTRATION_MESSAGE }, "no engine settings at all");
});

test("match properties, setup keys, file names and texts", () => {
  const match = readMatch(form(), registrations);
  const date = new Date(2026, 0, 31, 23, 59);
  assert.deepEqual(matchProperties(match, "", date), {
    KM: "6.5", PB: "人間", PW: "いつもの", GN: "KataGo対局", RU: "Japanese", RE: "", DT: "2026-01-31",
  });
  assert.equal(matchProperties(match, "秋の大会", date).GN, "秋の大会");
  assert.equal(matchProperties({ ...match, gameName: "練習", rules: "chinese" }, "秋の大会", date).GN, "練習");
  assert.equal(matchProperties({ ...match, rules: "chinese" }, "", date).RU, "Chinese");
  assert.equal(localDate(new Date(2026, 11, 5)), "2026-12-05");

  assert.equal(setupKey(current), setupKey({ ...current, name: "別名" }), "the name does not matter");
  for (const key of ["exe", "model", "config", "workdir"]) assert.notEqual(setupKey(current), setupKey({ ...current, [key]: "x" }), key);
  assert.notEqual(setupKey(current), setupKey({ ...current, extraArgs: ["-x"] }));

  assert.equal(recordFileName('a\\b/c:d*e?f"g<h>i|j'), "a_b_c_d_e_f_g_h_i_j.sgf");
  assert.equal(recordFileName(""), "対局棋譜.sgf");

  assert.equal(thinkingText("B", { name: "KataGo", seconds: 0, visits: 500 }), "● 黒番 KataGo 思考中（時間無制限／500訪問）");
  assert.equal(thinkingText("W", { name: "強い", seconds: 0.5, visits: 50 }), "○ 白番 強い 思考中（0.5秒以内／50訪問）");
  assert.equal(humanTurnText("W"), "○ 白番：あなたの手番です。盤上をクリックしてください。");
  assert.equal(evaluationText({ winrate: 0.6234, scoreLead: 3.46 }, "W"), "黒 62.3％／3.5目　白 37.7％／-3.5目（白AIの着手前評価）");
  assert.equal(evaluationText({ winrate: 0.5, scoreLead: -0.02 }, "B"), "黒 50.0％／0.0目　白 50.0％／0.0目（黒AIの着手前評価）");
});
