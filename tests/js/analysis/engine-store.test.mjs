import { test } from "node:test";
import assert from "node:assert/strict";
import {
  cleanPath, loadProfiles, mergeBundled, moveEntry, newId, olderBundledSetup, registration,
} from "../../../web/analysis/engine-store.js";

test("moving an entry onto another lands before it going up and after it going down", () => {
  const four = ["a", "b", "c", "d"];
  const cases = [
    [0, 1, ["b", "a", "c", "d"]],
    [2, 1, ["a", "c", "b", "d"]],
    [3, 0, ["d", "a", "b", "c"]],
    [0, 3, ["b", "c", "d", "a"]],
    [1, 1, four],
    [0, -1, four],
    [3, 4, four],
  ];
  for (const [from, to, want] of cases) assert.deepEqual(moveEntry(four, from, to), want, `${from}→${to}`);
  assert.deepEqual(moveEntry(moveEntry(four, 0, 1), 1, 2), ["b", "c", "a", "d"]);
});

test("loading keeps only well-formed KataGo entries and renames the former shipped name", () => {
  const good = { id: "rove-1", name: "A", exe: "/e", model: "/m", config: "" };
  const text = JSON.stringify([
    good, { ...good, kind: "gtp" }, { ...good, id: 3 }, { ...good, name: null }, { ...good, config: undefined },
    null, [1], "x", { id: "bundled-eigen", name: "KataGo Eigen（CPU・標準）", kind: "katago", exe: "/b", model: "", config: "" },
    { ...good, id: "rove-2", name: "KataGo Eigen（CPU・標準）", userEdited: true, extraArgs: ["-x"], workdir: "/w" },
  ]);
  const list = loadProfiles(text);
  assert.deepEqual(list.map((e) => [e.id, e.name]), [["rove-1", "A"], ["bundled-eigen", "KataGo Eigen（CPU）"],
    ["rove-2", "KataGo Eigen（CPU・標準）"]]);
  assert.deepEqual(list[2], { id: "rove-2", name: "KataGo Eigen（CPU・標準）", kind: "katago", exe: "/e", model: "/m",
    config: "", workdir: "/w", extraArgs: ["-x"], userEdited: true });
  for (const bad of [null, "", "{", "{}", "7"]) assert.deepEqual(loadProfiles(bad), [], String(bad));
});

test("the shipped entry goes first, refreshes while unedited, and stays away when hidden", () => {
  const reply = { exe: "/app/katago.exe", model: "/app/model.bin.gz", config: "/app/default_gtp.cfg", name: "Eigen", missing: [] };
  const mine = { id: "rove-1", name: "Mine" };
  const added = mergeBundled([mine], reply, false);
  assert.deepEqual(added.list.map((e) => e.id), ["bundled-eigen", "rove-1"]);
  assert.equal(added.list[0].name, "Eigen");
  assert.deepEqual(mergeBundled([mine], reply, true).list, [mine]);
  const old = { id: "bundled-eigen", name: "Old", exe: "/x", model: "/y", config: "/z", extraArgs: ["-k"] };
  assert.deepEqual(mergeBundled([mine, old], reply, false).list[1],
    { ...old, name: "Eigen", exe: "/app/katago.exe", model: "/app/model.bin.gz", config: "/app/default_gtp.cfg" });
  const edited = { ...old, userEdited: true };
  assert.deepEqual(mergeBundled([edited], reply, false).list, [edited]);
  assert.equal(mergeBundled([mine], { ...reply, name: undefined }, false).list[0].name, "KataGo Eigen（CPU）");
  for (const none of [null, {}, { exe: "" }]) assert.deepEqual(mergeBundled([mine], none, false), { list: [mine], entry: null });
});

test("form texts: paths lose their quotes and padding, ids have their shape, old shipped setups are seen", () => {
  assert.deepEqual([' "C:\\a b\\k.exe" ', '"x', 'y"', "  "].map(cleanPath), ["C:\\a b\\k.exe", "x", "y", ""]);
  assert.deepEqual(registration({ exe: '"/e"', model: "/m ", config: "", workdir: ' "/w" ', extraArgs: "-a b" }),
    { kind: "katago", exe: "/e", model: "/m", config: "", workdir: "/w", extraArgs: ["-a", "b"] });
  assert.throws(() => registration({ extraArgs: "-a 'b" }), { message: "追加引数の引用符を閉じてください。" });
  assert.match(newId(), /^rove-[0-9a-z]+-[0-9a-z]{8}$/);
  assert.equal(newId(36 ** 3, () => 0.999), "rove-1000-zzzzzzzz");
  const cases = [
    ["C:\\Zelvo\\engines\\eigen\\katago.exe", "C:\\Zelvo\\engines\\eigen\\analysis_example.cfg", true],
    ["C:\\Zelvo/engines/eigen\\KataGo.EXE", "analysis_example.cfg", true],
    ["C:\\Zelvo\\engines\\eigen\\katago.exe", "C:\\Zelvo\\engines\\eigen\\default_gtp.cfg", false],
    ["/opt/zelvo/engines/eigen/katago", "/opt/zelvo/engines/eigen/analysis_example.cfg", true],
    ["/opt/zelvo/myengines/eigen/katago", "/opt/analysis_example.cfg", false],
    ["C:\\other\\katago.exe", "C:\\x\\analysis_example.cfg", false],
    ["C:\\engines\\eigen\\katago.exe", "C:\\x\\my_analysis_example.cfg", false],
  ];
  for (const [exe, config, want] of cases) assert.equal(olderBundledSetup(exe, config), want, `${exe} ${config}`);
});
