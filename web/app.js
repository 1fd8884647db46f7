// The page's start-up: the one place that imports the rooms (editor, analysis, image import, match,
// phone adapter) and hands each what it needs of the others, in a fixed order. It publishes the
// global objects that the host, the phone page and embedding pages call; the modules themselves
// reach each other only through imports and what they are handed here.
import { GoRules } from "./core/rules.js";
import { GoSgf } from "./core/sgf.js";
import { GoExport } from "./formats/export.js";
import { GoImport } from "./formats/import.js";
import { GoScore } from "./core/score.js";
import { RoveDialogs, chooseDialog, installReloadGuard } from "./editor/dialogs.js";
import { RoveRecordState } from "./editor/record-state.js";
import { startEditor, scoringOpen } from "./editor/main.js";
import { connectMatch as connectMatchGate } from "./editor/match-gate.js";
import { startSharePanel } from "./editor/share-panel.js";
import { RoveAnalysis } from "./analysis/records.js";
import { startRemote } from "./remote/remote.js";
import { RoveGTP } from "./analysis/gtp.js";
import { RoveEngineArgs } from "./analysis/engine-args.js";
import { startAnalysisControl } from "./analysis/control.js";
import { startAnalysisDisplay } from "./analysis/display.js";
import { GoImageBoard } from "./image/board.js";
import { startImageImport } from "./image/import.js";
import { RoveMatchCore } from "./match/core.js";
import { startMatch } from "./match/pane.js";

function publish(name, value) {
  if (value) globalThis[name] = value;
}

publish("GoRules", GoRules);
publish("GoSgf", GoSgf);
publish("GoExport", GoExport);
publish("GoImport", GoImport);
publish("GoScore", GoScore);
publish("RoveDialogs", RoveDialogs);
installReloadGuard();
publish("RoveRecordState", RoveRecordState);

const editor = startEditor();
publish("Vennor", editor);
startSharePanel();
publish("RoveAnalysis", RoveAnalysis);

const remote = startRemote();
publish("RoveRemote", remote);
publish("RoveGTP", RoveGTP);
publish("RoveEngineArgs", RoveEngineArgs);

const analysis = startAnalysisControl({ editor, dialogs: RoveDialogs, remote });
publish("RoveAnalysisControl", analysis);
let match = null;
publish("RoveAnalysisDisplay", startAnalysisDisplay({
  control: analysis, editor, matchLocked: () => Boolean(match?.locked),
}));

publish("GoImageBoard", GoImageBoard);
publish("RoveImageImport", startImageImport({ editor, scoringOpen }));

publish("RoveMatchCore", RoveMatchCore);
match = startMatch({
  editor,
  analysis,
  dialogs: { confirm: RoveDialogs.confirm, choose: chooseDialog, addExitCheck: RoveDialogs.addExitCheck },
  phone: remote !== null,
});
connectMatchGate({ locked: () => match.locked, humanMove: (point) => match.humanMove(point) });
publish("RoveMatch", match);

// Every room is wired: tell the desktop host (its load-finished signal arrives before module scripts
// have run, so the page announces itself).
document.documentElement.dataset.ready = "true";
window.dispatchEvent(new Event("rove-ready"));
window.webkit?.messageHandlers?.zelvoReady?.postMessage("ready");
