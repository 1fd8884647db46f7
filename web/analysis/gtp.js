// The only place of the UI that speaks GTP: commands that recreate a position and start KataGo's
// analysis, the reader of one analysis line (commands.js), and the per-slot Bridge (bridge.js).
// Published as RoveGTP. No DOM access, so the module also loads in Node.
import { Bridge } from "./bridge.js";
import { analyzeCommand, parseInfo, positionCommands } from "./commands.js";

export { analyzeCommand, parseInfo, positionCommands, Bridge };

export const RoveGTP = Object.freeze({ positionCommands, analyzeCommand, parseInfo, Bridge });

globalThis.RoveGTP = RoveGTP;
