// Recognition measured on a seeded corpus of generated photos (see image-corpus.mjs): prints the
// share of intersections read right and the share of wrong readings flagged for checking.
import { test } from "node:test";
import assert from "node:assert/strict";
import { browserSuite, openPage } from "../support/chromium.mjs";
import { buildCorpus, measure, figure } from "./image-corpus.mjs";

const suite = browserSuite();

test("recognition on generated photos of 9, 13 and 19 line boards", async () => {
  const { page } = await openPage(suite.browser.context, suite.server.url);
  const pictures = await buildCorpus(page);
  assert.equal(pictures.length, 12);
  // What a user picks: the default "auto" for photos, "none" for printed diagrams.
  const chosen = measure(pictures, (p) => ({ offset: p.kind === "diagram" ? 0 : "auto" }));
  const rows = [
    ["chosen offset", chosen],
    ["auto everywhere", measure(pictures, () => ({ offset: "auto" }))],
    ["no offset", measure(pictures, () => ({ offset: 0 }))],
    ["auto, sampled and read as first designed", measure(pictures, () => ({ offset: "auto", strict: true }))],
  ];
  for (const [name, { total, kinds }] of rows) {
    console.log(`${name}: ${figure(total)}`);
    for (const [kind, counts] of Object.entries(kinds)) console.log(`  ${kind}: ${figure(counts)}`);
  }
  // The goals: at least 99.5 % right, and wrong readings flagged for checking; with only a handful
  // of wrong readings a share is coarse, so the silent ones are counted instead (at most 1 in 1000).
  const { total } = chosen;
  assert.ok(total.right / total.points >= 0.995, figure(total));
  assert.ok(total.wrong - total.flagged <= total.points / 1000, [figure(total), ...chosen.silent].join("\n"));
});
