/*
 * Parses the test options, reads standard input line by line and answers GTP commands on standard
 * output. Each line goes to handle, which strips it and splits off the id, and then to dispatch,
 * which checks the command name, changes the board and writes the reply. Changes to the position
 * also set the search counter back to zero. Several options bend this path on purpose, with
 * missing or refused commands, silence, stale replies or a sudden exit.
 */
#include "engine.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace zelvo::testengine {

namespace {

// Shared by the whole process and read only by out, so stderr lines and the echo file keep plain
// LF.
bool crlf_output = false;

// Loops because write may accept only part of the text. An interrupted call is repeated; any other
// error ends the process at once with status 0.
void write_all(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      std::_Exit(0);  // the reader is gone: nothing more to say
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

// False for an empty string, so a missing number is never taken for one.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Dispatch rejects a name that is not in this list before it reaches a handler, so a new command
// needs an entry here as well as a branch there. The order is the one list_commands prints.
const std::vector<std::string> kAllCommands = {"protocol_version",
                                               "name",
                                               "version",
                                               "known_command",
                                               "list_commands",
                                               "quit",
                                               "boardsize",
                                               "clear_board",
                                               "komi",
                                               "play",
                                               "genmove",
                                               "showboard",
                                               "set_position",
                                               "set_free_handicap",
                                               "time_settings",
                                               "kata-time_settings",
                                               "kata-set-param",
                                               "kata-set-rules",
                                               "kata-analyze",
                                               "kata-genmove_analyze",
                                               "clear_cache",
                                               "stop"};

// Matched exactly, so "Japanese" with a capital is refused.
const std::set<std::string> kRules = {"japanese",      "chinese",      "korean",
                                      "aga",           "tromp-taylor", "new-zealand",
                                      "stone-scoring", "bga",          "chinese-ogs"};

}  // namespace

// ---- options ----

std::string parse_options(std::string_view text, Options& o) {
  // Takes one item off the front per pass. For "exit-after=3,crlf" the first pass sets exit_after
  // to 3 and the second, with an empty value, turns crlf on.
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string item(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    // Skips the gaps left by doubled or trailing commas.
    if (item.empty()) continue;
    // Splits at the first '=', so a value may contain further '=' signs but no comma.
    std::size_t eq = item.find('=');
    std::string key = item.substr(0, eq);
    std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
    // Text that does not start with a number reads as 0, as does a key given without a value.
    auto number = [&] { return std::atoll(value.c_str()); };
    if (key == "exit-after")
      o.exit_after = number();
    else if (key == "exit-code")
      o.exit_code = static_cast<int>(number());
    else if (key == "exit-signal")
      o.exit_signal = static_cast<int>(number());
    else if (key == "long-line")
      o.long_line = value.empty() ? 4'194'305 : number();
    else if (key == "bad-utf8")
      o.bad_utf8 = true;
    else if (key == "bad-utf8-stderr")
      o.bad_utf8_stderr = true;
    else if (key == "stderr-flood")
      o.stderr_flood = number();
    else if (key == "stderr-line")
      o.stderr_line = number();
    else if (key == "stdout-flood")
      o.stdout_flood = number();
    else if (key == "line-bytes")
      o.line_bytes = number();
    else if (key == "flood-done")
      o.flood_done = value;
    else if (key == "stamp")
      o.stamp = number();
    else if (key == "stamp-interval-us")
      o.stamp_interval_us = number();
    else if (key == "slow-start")
      o.slow_start_ms = number();
    else if (key == "ignore-stop")
      o.ignore_stop = true;
    else if (key == "mute")
      o.mute = true;
    else if (key == "lack") {
      // The comma already separates options, so names inside one value are joined with '+', as in
      // "lack=komi+stop".
      std::stringstream ss(value);
      for (std::string c; std::getline(ss, c, '+');) o.lack.insert(c);
    } else if (key == "echo-input")
      o.echo_input = value;
    else if (key == "record-args")
      o.record_args = value;
    else if (key == "crlf")
      o.crlf = true;
    else if (key == "genmove")
      o.genmove = value;
    else if (key == "refuse") {
      std::stringstream ss(value);
      for (std::string c; std::getline(ss, c, '+');) o.refuse.insert(c);
    } else if (key == "die-in-analysis")
      o.die_in_analysis = number();
    else if (key == "cut-line")
      o.cut_line = number();
    else if (key == "partial-lines")
      o.partial_lines = true;
    else if (key == "interleave")
      o.interleave = true;
    else if (key == "stray-header")
      o.stray_header = true;
    else if (key == "analysis-flood")
      o.analysis_flood = std::max(1LL, number());
    else if (key == "first-info-ms")
      o.first_info_ms = number();
    else if (key == "visit-us")
      o.visit_us = number();
    else if (key == "max-visits")
      o.default_visits = number();
    else if (key == "no-analysis")
      o.no_analysis = true;
    else if (key == "genmove-lines")
      o.genmove_lines = static_cast<int>(number());
    else if (key == "pass-after")
      o.pass_after = number();
    else
      return "unknown test engine option: " + key;
  }
  // An empty text means success. On an unknown key, the options before it have already been
  // stored.
  return {};
}

// ---- input and output ----

Input::Input(const std::string& echo_path) {
  // Appends to an existing file rather than truncating it. If the open fails, echo_fd_ is -1 and
  // reading goes on without a copy.
  if (!echo_path.empty()) {
    echo_fd_ = ::open(echo_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  }
}

Input::~Input() {
  if (echo_fd_ >= 0) ::close(echo_fd_);
}

// Serves a buffered line first, then the end of input, and only then waits. The line comes back
// without its LF, but a CR before it is kept for the caller to deal with.
Input::Result Input::next(std::string& line, int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // One read can bring in several lines. Polling before looking here could block while a
    // complete line is already in the buffer.
    if (auto nl = buf_.find('\n'); nl != std::string::npos) {
      line = buf_.substr(0, nl);
      buf_.erase(0, nl + 1);
      return Result::line;
    }
    // A last line without a newline is still delivered as a line; the next call then reports eof.
    if (eof_) {
      if (buf_.empty()) return Result::eof;
      line = std::move(buf_);
      buf_.clear();
      return Result::line;
    }
    // Worked out afresh on each pass from the fixed deadline, so signals and half-received lines
    // do not stretch the time limit. Less than a whole millisecond left counts as timed out.
    int wait = -1;
    if (timeout_ms >= 0) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Result::timeout;
      wait = static_cast<int>(left.count());
    }
    pollfd p{0, POLLIN, 0};
    int r = ::poll(&p, 1, wait);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return Result::timeout;
    char chunk[65536];
    ssize_t n = ::read(0, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Both end of input and a read error end up here. Going round again lets the eof branch hand
    // out what is still buffered.
    if (n <= 0) {
      eof_ = true;
      continue;
    }
    // Copied before the split into lines, so the file holds the bytes exactly as they arrived.
    if (echo_fd_ >= 0) write_all(echo_fd_, std::string_view(chunk, static_cast<std::size_t>(n)));
    buf_.append(chunk, static_cast<std::size_t>(n));
  }
}

void set_crlf(bool on) {
  crlf_output = on;
}

// Builds the converted text in full before writing, so a reply is handed to write_all in one piece
// in both modes.
void out(std::string_view text) {
  if (!crlf_output) return write_all(1, text);
  std::string s;
  for (char c : text) {
    if (c == '\n') s += '\r';
    s += c;
  }
  write_all(1, s);
}

void err_line(std::string_view text) {
  std::string s(text);
  s += '\n';
  write_all(2, s);
}

// ---- GTP ----

void Engine::stale() {
  // The first two lines and the blank line form one complete reply under a foreign id; the last
  // line belongs to no reply. A client has to match ids to find its own answer.
  if (opt_.interleave) out("=987654321 stale answer\nsecond stale line\n\nnot a reply at all\n");
}

// The blank line ends the reply, as GTP requires. With id "7" and text "true" this writes "=7
// true" and an empty line; with no id it starts with "= ".
void Engine::reply_ok(const std::string& id, std::string_view text) {
  stale();
  out("=" + id + " " + std::string(text) + "\n\n");
}

void Engine::reply_fail(const std::string& id, std::string_view text) {
  stale();
  out("?" + id + " " + std::string(text) + "\n\n");
}

// Leaves out the names in the lack option, so list_commands and known_command agree with what
// dispatch accepts.
std::vector<std::string> Engine::commands() const {
  std::vector<std::string> list;
  for (const auto& c : kAllCommands) {
    if (!opt_.lack.count(c)) list.push_back(c);
  }
  return list;
}

bool Engine::take_pending(std::string& line) {
  if (pending_.empty()) return false;
  line = std::move(pending_);
  // A moved-from string has no guaranteed content, so it is cleared to make the next call return
  // false.
  pending_.clear();
  return true;
}

// Normalises the line before splitting it: text from '#' on is dropped, CR is removed and tabs
// become spaces. Blank and comment-only lines return early, get no reply and do not count as
// answered.
bool Engine::handle(const std::string& raw) {
  std::string line;
  for (char c : raw) {
    if (c == '#') break;
    if (c == '\r') continue;
    line += (c == '\t') ? ' ' : c;
  }
  std::vector<std::string> words;
  std::istringstream ss(line);
  for (std::string w; ss >> w;) words.push_back(w);
  if (words.empty()) return true;

  std::string id;
  // A first word made only of digits is the id that the reply repeats; otherwise the id stays
  // empty.
  if (all_digits(words[0])) {
    id = words[0];
    words.erase(words.begin());
    if (words.empty()) {
      out("? empty command\n");
      return true;
    }
  }
  std::string cmd = words[0];
  words.erase(words.begin());

  bool go_on = true;
  // With mute the command is not run at all, so even quit leaves the engine going, yet the line
  // still counts towards exit_after.
  if (!opt_.mute) go_on = dispatch(id, cmd, words);
  ++answered_;
  // Checked after the reply has been written, so with exit-after=3 the third command is still
  // answered before the process ends. A negative value turns this off.
  if (opt_.exit_after >= 0 && answered_ >= opt_.exit_after) die();
  return go_on;
}

void Engine::die() {
  if (opt_.exit_signal > 0) {
    // Restores the default action first, since an ignored or handled signal would not end the
    // process.
    std::signal(opt_.exit_signal, SIG_DFL);
    std::raise(opt_.exit_signal);
  }
  // Reached when no signal is set or when the raised one did not end the process. Destructors and
  // exit handlers are skipped, as in a crash.
  std::_Exit(opt_.exit_code);
}

bool Engine::dispatch(const std::string& id, const std::string& cmd,
                      const std::vector<std::string>& a) {
  // Tested before refuse, so a name in both sets is answered as unknown.
  if (opt_.lack.count(cmd) ||
      std::find(kAllCommands.begin(), kAllCommands.end(), cmd) == kAllCommands.end()) {
    reply_fail(id, "unknown command");
    return true;
  }
  // A refused command is still listed as known; only running it fails. That sets it apart from one
  // in lack.
  if (opt_.refuse.count(cmd)) {
    reply_fail(id, "refused by test mode");
    return true;
  }
  if (cmd == "protocol_version") {
    reply_ok(id, "2");
  } else if (cmd == "name") {
    reply_ok(id, "KataGo");
  } else if (cmd == "version") {
    reply_ok(id, "1.17.2+zelvo-test-engine");
  } else if (cmd == "known_command") {
    auto list = commands();
    bool known = !a.empty() && std::find(list.begin(), list.end(), a[0]) != list.end();
    reply_ok(id, known ? "true" : "false");
  } else if (cmd == "list_commands") {
    std::string text;
    for (const auto& c : commands()) text += (text.empty() ? "" : "\n") + c;
    out("=" + id + " " + text + "\n\n");
  } else if (cmd == "quit") {
    reply_ok(id, "");
    return false;
  } else if (cmd == "boardsize") {
    // A missing or non-numeric size becomes 0 and fails the range check below.
    int n = a.empty() || !all_digits(a[0]) ? 0 : std::atoi(a[0].c_str());
    // The comma form, used throughout this method, sends the failure reply and returns true, so
    // the engine keeps running after a bad command.
    if (n < 2 || n > 19) return reply_fail(id, "unacceptable size"), true;
    // Logged only when the size differs, but the board is cleared either way.
    if (n != board_.size())
      err_line("Initializing board with boardXSize " + std::to_string(n) + " boardYSize " +
               std::to_string(n));
    board_.reset(n);
    search_ = 0;
    reply_ok(id, "");
  } else if (cmd == "clear_board") {
    board_.reset(board_.size());
    search_ = 0;
    reply_ok(id, "");
  } else if (cmd == "komi") {
    char* end = nullptr;
    double k = a.empty() ? 0 : std::strtod(a[0].c_str(), &end);
    // The whole word must be a number, so "6.5x" is refused. The empty check has to come first
    // because end is still null then.
    if (a.empty() || *end != '\0') return reply_fail(id, "Could not parse komi"), true;
    komi_ = k;
    reply_ok(id, "");
  } else if (cmd == "kata-set-rules") {
    if (a.empty() || !kRules.count(a[0])) return reply_fail(id, "Unknown rules"), true;
    std::string name = a[0];
    // The capital is only for the stderr line: "korean" is logged as "Korean". The rules are
    // checked but not stored.
    name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    err_line("Changed rules to " + name);
    reply_ok(id, "");
  } else if (cmd == "play") {
    auto c = a.size() == 2 ? parse_colour(a[0]) : std::nullopt;
    if (!c) return reply_fail(id, "Expected two arguments for play"), true;
    auto v = board_.parse_vertex(a[1]);
    if (!v) return reply_fail(id, "Could not parse vertex: '" + a[1] + "'"), true;
    // A refused move leaves both the board and the search counter as they were. "pass" gets
    // through as -1.
    if (!board_.play(*c, *v)) return reply_fail(id, "illegal move"), true;
    search_ = 0;
    reply_ok(id, "");
  } else if (cmd == "set_position" || cmd == "set_free_handicap") {
    bool handicap = cmd == "set_free_handicap";
    if (handicap && !board_.empty()) return reply_fail(id, "Board is not empty"), true;
    if (!handicap && a.size() % 2 != 0) {
      return reply_fail(id, "Expected a space-separated sequence of <COLOR> <VERTEX> pairs"), true;
    }
    // Stones go onto a separate board that replaces the real one only when every entry was
    // accepted, so a bad entry leaves the old position intact. With no arguments, set_position
    // yields an empty board.
    Board next(board_.size());
    for (std::size_t i = 0; i < a.size(); i += handicap ? 1 : 2) {
      auto c = handicap ? std::optional<Colour>(kBlack) : parse_colour(a[i]);
      // For pairs, i + 1 stays in range because an odd argument count was refused above.
      const std::string& vt = handicap ? a[i] : a[i + 1];
      auto v = next.parse_vertex(vt);
      // A pass is no place for a stone, and a point named twice fails in place because it is
      // already occupied.
      if (!c || !v || *v < 0 || !next.place(*c, *v)) {
        return reply_fail(id, "Could not parse vertex: '" + vt + "'"), true;
      }
    }
    // Handicap stones are Black's, so White moves first after them.
    next.set_to_move(handicap ? kWhite : kBlack);
    board_ = next;
    search_ = 0;
    reply_ok(id, handicap ? "" : "");
  } else if (cmd == "genmove") {
    auto c = a.size() == 1 ? parse_colour(a[0]) : std::nullopt;
    if (!c) return reply_fail(id, "Could not parse color"), true;
    std::vector<std::string> args = {a[0]};
    analyze(id, args, true, false);
  } else if (cmd == "kata-analyze" || cmd == "kata-genmove_analyze") {
    analyze(id, a, cmd == "kata-genmove_analyze", true);
  } else if (cmd == "clear_cache") {
    // Forgets only the search progress; the position stays.
    search_ = 0;
    reply_ok(id, "");
  } else {  // time_settings, kata-time_settings, kata-set-param, stop, showboard
    // These commands are acknowledged with an empty reply and change nothing.
    reply_ok(id, "");
  }
  return true;
}

}  // namespace zelvo::testengine
