// The bridge's reader: the engine's output lines, polled, matched to pending commands by the id of
// each response's header ("=ID" or "?ID"); a blank line ends a response. Lines of an analysis
// stream go to its job, lines outside any response become log events. Works on the bridge's state.
import { settle, firstWord } from "./bridge-commands.js";
import { finishStream, startStream, streamReport } from "./bridge-jobs.js";

const HEADER = /^([=?])([0-9]+)(?:\s([\s\S]*))?$/;

/**
 * A response's header: the command it answers becomes the one being read. A header nobody waits
 * for (a late answer, or noise) inside another response is a log line: it neither ends nor takes
 * over that response, whose own blank line still ends it. A header of a pending command means the
 * engine has moved on, so a response still being read ends first.
 */
function readHeader(b, header, line) {
  const cmd = b.pending.get(Number(header[2])) || null;
  if (!cmd) {
    if (b.response) b.events.push({ type: "log", message: line });
    return;
  }
  if (b.response && b.response !== cmd) readEnd(b);
  b.response = cmd;
  if (header[1] === "?") cmd.failed = true;
  if (header[3] !== undefined && header[3] !== "") cmd.lines.push(header[3]);
  if (cmd.stream && !cmd.failed) {
    if (cmd.timeout !== null) b.clearTimer(cmd.timeout);
    cmd.timeout = null;
    startStream(b, cmd.stream);
  }
}

/** The blank line that ends a response: the command settles with its lines. */
function readEnd(b) {
  const cmd = b.response;
  if (!cmd) return;
  settle(b, cmd);
  if (cmd.stream && !cmd.failed && cmd.stream === b.current) finishStream(b, cmd.stream);
  if (cmd.failed) cmd.reject(new Error(firstWord(cmd.command) + "：" + cmd.lines.join("\n")));
  else cmd.resolve(cmd.lines.join("\n"));
}

/** A line of a response; a move search keeps only its latest report besides its other lines. */
function addLine(cmd, line) {
  // A move search reports ten times a second for as long as it thinks.
  if (cmd.genmove && line.startsWith("info ")) {
    if (cmd.infoAt >= 0) {
      cmd.lines[cmd.infoAt] = line;
      return;
    }
    cmd.infoAt = cmd.lines.length;
  }
  cmd.lines.push(line);
}

function readLine(b, line) {
  const header = HEADER.exec(line);
  const cmd = b.response;
  if (header) readHeader(b, header, line);
  else if (line.trim() === "") readEnd(b);
  else if (cmd && cmd.stream && (line.startsWith("info ") || line.startsWith("rootInfo "))) streamReport(b, cmd.stream, line);
  else if (!cmd) b.events.push({ type: "log", message: line });
  else addLine(cmd, line);
}

/** A poll's reply with its GTP lines read: the host's other events, then the bridge's own. */
export function readPoll(b, reply) {
  const others = [];
  for (const event of (reply && Array.isArray(reply.events) ? reply.events : [])) {
    if (event && event.type === "gtp") readLine(b, typeof event.line === "string" ? event.line : "");
    else others.push(event);
  }
  const collected = b.events;
  b.events = [];
  return { ...reply, events: others.concat(collected) };
}
