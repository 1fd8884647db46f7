// The analysis records module: position keys, plans, normalised results, the analysis archive and
// the display's small computations, published as RoveAnalysis. No DOM access, so the module also
// loads in Node.
import { effectiveRules, identity, positionKeys, rebaseResults, regionPoints, validateRegion } from "./keys.js";
import { plan } from "./plan.js";
import { candidateColor, normalizedResult, positionAt, preview, shortVisits, worstMoves } from "./results.js";
import { validateArchive } from "./archive.js";
import { gtp, point } from "./vertex.js";

export const RoveAnalysis = Object.freeze({
  gtp,
  point,
  positionKeys,
  rebaseResults,
  identity,
  effectiveRules,
  regionPoints,
  validateRegion,
  plan,
  normalizedResult,
  validateArchive,
  positionAt,
  preview,
  shortVisits,
  candidateColor,
  worstMoves,
});
