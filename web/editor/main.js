// Start-up of the record editor: an empty 19-line record in edit mode, controls wired, and the views
// that follow the editor connected. Answers the editor's bridge object.
import { GoSgf } from "../core/sgf.js";
import { S } from "./state.js";
import { rebuild } from "./session.js";
import { refresh, followRefresh } from "./refresh.js";
import { hasDraft } from "./history.js";
import { loadCoordinateSetting, followView } from "./board.js";
import { wireControls, fillSizeSelector } from "./controls.js";
import { createVennor } from "./vennor.js";
import { wireRecords } from "./records.js";
import { followRecord } from "./save-menu.js";
import { scheduleRecovery, armRecovery } from "./recovery.js";
import { wireAnimation, followAnimation, invalidateGif } from "./animation.js";
import { RoveDialogs } from "./dialogs.js";
import { arrangeWorkspace } from "./workspace.js";
import { wireTools } from "./tool-panel.js";
import { wireAutoPlay, followAutoPlay } from "./autoplay.js";
import { wireScoring } from "./scoring.js";
import { wireShortcuts } from "./shortcuts.js";

export function startEditor() {
  wireRecords();
  wireAnimation();
  followRefresh({ controls: followRecord, redraw: scheduleRecovery });
  followRefresh({ redraw: followAnimation });
  followView(invalidateGif);
  S.root = GoSgf.create(19);
  S.size = 19;
  S.editing = true;
  S.dirty = false;
  S.originalName = "rove.sgf";
  S.index = 0;
  loadCoordinateSetting();
  fillSizeSelector();
  wireControls();
  wireTools();
  wireAutoPlay();
  wireShortcuts();
  followRefresh({ controls: followAutoPlay });
  arrangeWorkspace();
  const vennor = createVennor();
  RoveDialogs.addExitCheck(() => S.dirty || hasDraft() || Boolean(S.insertion) || S.exporting);
  rebuild();
  refresh();
  armRecovery();
  wireScoring();
  return vennor;
}

/** Whether the scoring mode is open (the image import waits until it is closed). */
export const scoringOpen = () => S.scoring;
