// GTP as the UI speaks it: every command text (commands.js), the reader of one analysis line
// (info-line.js) and the per-slot Bridge (bridge.js). Published as RoveGTP. No DOM access, so the
// module also loads in Node.
import { Bridge } from "./bridge.js";
import { analyzeCommand, positionCommands } from "./commands.js";
import { parseInfo } from "./info-line.js";

export { analyzeCommand, parseInfo, positionCommands, Bridge };

export const RoveGTP = Object.freeze({ positionCommands, analyzeCommand, parseInfo, Bridge });
