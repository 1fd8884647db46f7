// The test engine's GTP side: options, line input with time-outs, and the command handlers.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "board.hpp"

namespace zelvo::testengine {

struct Options {
  long exit_after = -1;  // exit after answering this many commands
  int exit_code = 3;
  int exit_signal = 0;       // with exit_after: die by this signal instead
  long long long_line = -1;  // bytes of one long stdout line printed at start
  bool bad_utf8 = false;
  bool bad_utf8_stderr = false;
  long stderr_flood = 0;
  long stderr_line = 0;  // characters of one long stderr line (of U+3042) printed at start
  long stdout_flood = 0;
  long line_bytes = 200;
  std::string flood_done;  // file created once the start-up flood has been written
  long stamp = 0;          // timestamped stdout lines at start, for latency measurements
  long stamp_interval_us = 1000;
  long slow_start_ms = 0;
  bool ignore_stop = false;
  bool mute = false;
  std::set<std::string> lack;
  std::string echo_input;   // append every byte read from stdin to this file
  std::string record_args;  // write the working folder and argv here at start
  bool crlf = false;
  std::string genmove;  // what kata-genmove_analyze/genmove play: "pass", "resign" or any text
  int genmove_lines = 2;
  long pass_after = -1;  // kata-genmove_analyze/genmove pass once this many stones are on the board
  // Scripted faults of the analysis road.
  std::set<std::string> refuse;  // these commands are answered "?ID refused by test mode"
  long die_in_analysis = -1;     // kata-analyze: exit (exit_code / exit_signal) after N info lines
  long cut_line = -1;            // kata-analyze: the Nth info line (1-based) is cut mid-candidate
  bool partial_lines = false;    // info lines are written in two pieces, 20 ms apart
  bool interleave = false;       // every reply is preceded by a stale reply and a free text line
  bool stray_header = false;     // kata-analyze: "=424242" after the first info line
  long analysis_flood = 1;       // info lines printed per interval
  long first_info_ms = -1;       // delay of the first info line (default: one interval)
  // The analysis engine (`analysis` instead of `gtp`).
  long visit_us = 200;        // search time per visit
  long default_visits = 500;  // visits of a query that names none
  bool no_analysis = false;   // `analysis` fails at start as with a configuration lacking its keys
  std::string model = "model.bin.gz", config = "default_gtp.cfg";
};

// Parses "key=value,key,..." into `options`; returns an error text or an empty string.
std::string parse_options(std::string_view text, Options& options);

// Reads standard input line by line, optionally copying the raw bytes to a file.
class Input {
 public:
  explicit Input(const std::string& echo_path);
  ~Input();
  enum class Result { line, timeout, eof };
  // Waits at most `timeout_ms` (negative: forever) for a whole line.
  Result next(std::string& line, int timeout_ms);

 private:
  std::string buf_;
  int echo_fd_ = -1;
  bool eof_ = false;
};

// Writes whole texts to standard output (LF turned into CR LF when asked).
void out(std::string_view text);
void err_line(std::string_view text);
void set_crlf(bool on);

// Runs the test engine as KataGo's JSON analysis engine until its input ends.
int run_json_engine(const Options& options, Input& input);

class Engine {
 public:
  Engine(Options options, Input& input) : opt_(std::move(options)), in_(input) {}
  // Handles one input line; false when the engine should end (quit).
  bool handle(const std::string& raw);
  // Commands answered so far (for exit-after).
  long answered() const { return answered_; }
  // A line that ended an analysis, to be handled before reading more input.
  bool take_pending(std::string& line);
  bool input_ended() const { return input_ended_; }

 private:
  void stale();  // with `interleave`: a reply nobody waits for, before each real one
  void reply_ok(const std::string& id, std::string_view text);
  void reply_fail(const std::string& id, std::string_view text);
  bool dispatch(const std::string& id, const std::string& cmd, const std::vector<std::string>& a);
  // kata-analyze (stream, until input), kata-genmove_analyze (stream, then play) and genmove.
  void analyze(const std::string& id, const std::vector<std::string>& a, bool genmove, bool stream);
  std::vector<std::string> commands() const;
  void die();  // ends the process as exit-after would

  Options opt_;
  Input& in_;
  Board board_;
  double komi_ = 7.5;
  long answered_ = 0;
  std::uint64_t search_ = 0;  // grows while one position is analysed, like a kept search tree
  std::string pending_;       // a line that ended an analysis, handled next
  bool input_ended_ = false;
};

}  // namespace zelvo::testengine
