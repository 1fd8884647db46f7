// Where the opt-in tests find a real KataGo: $ZELVO_KATAGO_DIR, or shared/katago beside the
// checkout (or beside the folder holding it, for a worktree).
import fs from "node:fs";
import path from "node:path";
import { ROOT } from "./serve-web.mjs";

/** The folder holding `katago` and `model.bin.gz`, or null. */
export function katagoFolder() {
  const candidates = [
    process.env.ZELVO_KATAGO_DIR,
    path.resolve(ROOT, "../shared/katago"),
    path.resolve(ROOT, "../../shared/katago"),
  ].filter(Boolean);
  return candidates.find((dir) => fs.existsSync(path.join(dir, "katago")) && fs.existsSync(path.join(dir, "model.bin.gz"))) ?? null;
}
