// Start-up of the record editor: an empty 19-line record in edit mode, controls wired, bridge published.
import { GoSgf } from "../core/sgf.js";
import { S, hooks } from "./state.js";
import { rebuild } from "./session.js";
import { refresh } from "./refresh.js";
import { hasDraft } from "./history.js";
import { loadCoordinateSetting } from "./board.js";
import { wireControls, fillSizeSelector } from "./controls.js";
import { publishVennor } from "./vennor.js";
import "./records.js";
import "./animation.js";
import { RoveDialogs } from "./dialogs.js";
import { arrangeWorkspace } from "./workspace.js";

S.root = GoSgf.create(19);
S.size = 19;
S.editing = true;
S.dirty = false;
S.originalName = "rove.sgf";
S.index = 0;
loadCoordinateSetting();
fillSizeSelector();
wireControls();
arrangeWorkspace();
export const Vennor = publishVennor();
RoveDialogs.addExitCheck(() => S.dirty || hasDraft() || Boolean(S.insertion) || S.exporting);
rebuild();
refresh();
for (const arm of hooks.afterStart) arm();
