// Page helpers for the analysis display's browser tests: a stand-in for the analysis controller
// (its `view()` and `showStatus`) and candidate results made to order.

/** Installs the stand-in controller; statuses shown land in `window.__statuses`. */
export async function fakeControl(page) {
  await page.evaluate(async () => {
    window.__statuses = [];
    window.__view = null;
    const { connectDisplay } = await import("/analysis/display.js");
    connectDisplay({
      control: { view: () => window.__view, showStatus: (text) => window.__statuses.push(text) },
    });
  });
}

/**
 * Sets the view from `given`: {results: [{index, move, turn, winrate, scoreLead, visits, moves:
 * [[vertex, winrate, scoreLead, visits, pv]], during, queryId}], matches, active, progress, run,
 * analyzing} and raises the update event. The context's snapshot is the editor's now.
 */
export async function showView(page, given, reason = "result") {
  await page.evaluate(([given, reason]) => {
    const snapshot = Vennor.peekAnalysisSnapshot();
    const results = new Map();
    for (const r of given.results ?? []) {
      results.set(r.index, {
        index: r.index, move: r.move ?? r.index, turn: r.turn ?? "B", reset: false, queryId: r.queryId ?? "q-old",
        seconds: 1, time: "",
        result: {
          rootInfo: { winrate: r.winrate ?? 0.5, scoreLead: r.scoreLead ?? 0, visits: r.visits ?? 100 },
          moveInfos: (r.moves ?? []).map(([move, winrate, scoreLead, visits, pv], order) => ({
            move, winrate, scoreLead, visits: visits ?? 10, order, pv: pv ?? [],
          })),
          isDuringSearch: Boolean(r.during),
        },
      });
    }
    window.__view = {
      context: given.context === null ? null : { snapshot, rules: "japanese", region: null, engine: {}, created: "", analysisRun: given.run ?? null },
      results,
      matches: given.matches ?? true,
      rules: "japanese",
      live: false,
      analyzing: Boolean(given.analyzing),
      active: given.active ?? null,
      progress: given.progress ?? null,
    };
    window.dispatchEvent(new CustomEvent("rove-analysis-update", { detail: { reason } }));
  }, [given, reason]);
}

/** The drawn marks: rank, move, centre in page pixels, badge and value texts. */
export async function marks(page) {
  return page.evaluate(() => {
    const svg = document.querySelector(".analysis-overlay");
    if (!svg) return [];
    const box = svg.getBoundingClientRect();
    const k = box.width / svg.viewBox.baseVal.width;
    return [...svg.querySelectorAll(".analysis-mark")].map((g) => {
      const disc = g.querySelector(".mark-disc");
      return {
        rank: Number(g.dataset.rank),
        move: g.dataset.move,
        px: box.x + disc.cx.baseVal.value * k,
        py: box.y + disc.cy.baseVal.value * k,
        badge: g.querySelector(".badge-text").textContent,
        texts: [...g.querySelectorAll(".mark-text:not(.badge-text)")].map((t) => t.textContent),
        label: g.getAttribute("aria-label"),
      };
    }).sort((a, b) => a.rank - b.rank);
  });
}

/** Whether the editor holds an analysis preview now. */
export async function previewShown(page) {
  return page.evaluate(async () => {
    const { S } = await import("/editor/state.js");
    return Boolean(S.analysisPreview);
  });
}
