// The bridge's command side: numbered GTP commands sent in one Engine request, each pending until
// its response is read (bridge-reader.js) or its time runs out. Works on the bridge's state (bridge.js).
import { messageOf } from "../core/errors.js";

export const MSG_NO_ANSWER = "GTP応答がありません：";
export const MSG_STOPPED = "エンジンを停止しました";

const COMMAND_TIMEOUT = 600000;
const STREAM_TIMEOUT = 3600000;
const GENMOVE = /^kata-genmove_analyze\s/;

export const firstWord = (command) => command.trim().split(/\s+/)[0];

/** Takes a command off the pending list and clears its timer. */
export function settle(b, cmd) {
  b.pending.delete(cmd.id);
  if (cmd.timeout !== null) b.clearTimer(cmd.timeout);
  cmd.timeout = null;
  if (b.response === cmd) b.response = null;
}

export function fail(b, cmd, message) {
  settle(b, cmd);
  cmd.reject(new Error(message));
}

/**
 * A pending command with the next id and the promise of its response text. `stream`: the analysis
 * job whose stream the command starts. A move search may think as long as it likes, so it has no timer.
 */
function pendingCommand(b, text, stream) {
  const id = ++b.seq;
  const cmd = { id, command: text, resolve: null, reject: null, lines: [], stream, timeout: null, failed: false,
    infoAt: -1, genmove: GENMOVE.test(text) };
  const promise = new Promise((resolve, reject) => {
    cmd.resolve = resolve;
    cmd.reject = reject;
  });
  if (!cmd.genmove) {
    cmd.timeout = b.setTimer(() => fail(b, cmd, MSG_NO_ANSWER + firstWord(text)), stream ? STREAM_TIMEOUT : COMMAND_TIMEOUT);
  }
  b.pending.set(id, cmd);
  return { cmd, promise };
}

/** Sends command texts in one request; a promise of their response texts, in order. */
export function sendCommands(b, list, stream = null) {
  const lines = [];
  const batch = [];
  const promises = [];
  for (const command of list) {
    const text = String(command);
    const { cmd, promise } = pendingCommand(b, text, stream);
    lines.push(cmd.id + " " + text);
    promises.push(promise);
    batch.push(cmd);
  }
  Promise.resolve()
    .then(() => b.raw("send", { commands: lines }))
    .catch((e) => {
      const message = messageOf(e);
      for (const cmd of batch) if (b.pending.get(cmd.id) === cmd) fail(b, cmd, message);
    });
  return Promise.all(promises);
}
