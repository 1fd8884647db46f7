// The analysis slot's engine session, shared by the controller's parts: control-engine.js starts,
// stops and polls it; the analyses send their queries through it.
import { createEngineSession } from "./engine-session.js";
import { rawCall } from "./control-state.js";

export const engine = createEngineSession({ call: rawCall });
