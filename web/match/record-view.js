// The match record as the match pane shows and saves it: cut out of the open record and written in
// the board's displayed orientation, like the editor's own SGF export.
import { GoSgf } from "../core/sgf.js";
import { rotated } from "../formats/record-export.js";
import { RoveMatchCore } from "./core.js";

/** The match record text of an analysis snapshot, turned `turns` quarters and mirrored if asked. */
export function matchRecordText(snapshot, turns = 0, mirror = false) {
  const text = RoveMatchCore.sgf(snapshot, GoSgf);
  if (!turns && !mirror) return text;
  const { root, size } = GoSgf.parse(text);
  return GoSgf.write(rotated(root, size, turns, mirror));
}
