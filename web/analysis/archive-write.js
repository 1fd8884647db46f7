// The analysis archive as it is written: the result context's members, the results of one line
// sorted by index, and the time of saving. No DOM access, so the command line writes the very same
// file the window does.

/**
 * The archive's JSON text for `context` ({snapshot, rules, region, engine, created, analysisRun,
 * timing}) and `results` (result items of the context's line, in any order).
 */
export function archiveText(context, results, saved = new Date().toISOString()) {
  const archive = {
    format: "rove-katago-analysis",
    version: 1,
    perspective: "BLACK",
    snapshot: context.snapshot,
    rules: context.rules,
    region: context.region ?? null,
    engine: context.engine ?? null,
    created: context.created,
    analysisRun: context.analysisRun ?? null,
    timing: context.timing ?? null,
    results: [...results].sort((a, b) => a.index - b.index),
    saved,
  };
  return JSON.stringify(archive, null, 2);
}
