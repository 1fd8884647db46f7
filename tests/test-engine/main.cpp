// zelvo-test-engine: a small KataGo-compatible GTP engine for tests.
//
// It speaks KataGo's GTP framing byte for byte (replies "=ID text\n\n" and "?ID message\n\n",
// "=ID\n" headers for kata-analyze and kata-genmove_analyze, one info line per interval with
// rootInfo, "play X" at the end of kata-genmove_analyze, any input line ending an analysis, "name"
// answering KataGo), keeps a real board (captures, suicide, simple ko) so that "play" refuses
// occupied points, and picks deterministic pseudo-random candidates among the legal points.
//
// Command line: the KataGo shape, `zelvo-test-engine gtp -model M -config C -override-config ...`;
// "-model" and "-config" are only echoed on standard error, everything else is ignored except
//   -test-mode OPTIONS     (may be repeated)
// OPTIONS are also read from the environment variable ZELVO_TEST_ENGINE_MODE (first), so they
// survive any launch configuration. OPTIONS is a comma-separated list (values cannot hold commas):
//   exit-after=N          exit after answering N commands (blank and id-only lines do not count)
//   exit-code=C           ... with exit code C (default 3)
//   exit-signal=S         ... by raising signal S instead (e.g. 9)
//   long-line[=BYTES]     print one stdout line of BYTES 'x' at start (default 4194305)
//   bad-utf8              print a stdout line with invalid UTF-8 at start, then a valid one
//   bad-utf8-stderr       the same on standard error
//   stderr-flood=N        print N tuning-style lines on standard error at start
//   stderr-line=N         print one stderr line of N characters U+3042 at start
//   stdout-flood=N        print N numbered lines ("flood 000001 xxx...") on stdout at start
//   line-bytes=B          length of each flood or stamp line without its "\n" (default 200)
//   flood-done=PATH       create PATH once the start-up flood has been written
//   stamp=N               print N lines "stamp <CLOCK_MONOTONIC ns> xxx..." at start ...
//   stamp-interval-us=U   ... U microseconds apart (default 1000)
//   slow-start=MS         wait MS milliseconds before anything else
//   ignore-stop           kata-analyze never ends on input (it streams until killed)
//   mute                  read commands but never answer
//   lack=CMD+CMD          leave these commands out (list_commands, known_command; "unknown
//   command") echo-input=PATH       append every byte read from standard input to PATH
//   record-args=PATH      write the working folder and then each argv entry, one a line, to PATH
//   crlf                  end every stdout line with CR LF
//   genmove=pass|resign   what genmove and kata-genmove_analyze play (default: a candidate; any
//                         other text is written after "play" as it is)
//   genmove-lines=N       info lines before "play" in kata-genmove_analyze (default 2)
//   pass-after=N          genmove and kata-genmove_analyze pass once N stones are on the board
// Standard input at its end makes the engine exit with code 0.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "engine.hpp"

using namespace zelvo::testengine;

namespace {

std::string padded(std::string head, long bytes) {
  if (static_cast<long>(head.size()) < bytes)
    head.append(static_cast<std::size_t>(bytes) - head.size(), 'x');
  return head;
}

void write_stdout_raw(std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(1, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      std::_Exit(0);
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

void startup_output(const Options& o) {
  err_line("KataGo v1.17.2 (test engine)");
  err_line("Using TrompTaylor rules initially, unless GTP/GUI overrides this");
  for (long i = 1; i <= o.stderr_flood; ++i) {
    err_line("Tuning " + std::to_string(i) + "/" + std::to_string(o.stderr_flood) +
             " : testing batch size and work group layout");
  }
  if (o.stderr_line > 0) {
    std::string line;
    for (long i = 0; i < o.stderr_line; ++i) line += "\xE3\x81\x82";
    err_line(line);
  }
  if (o.bad_utf8_stderr) {
    err_line("bad \xff\xfe stderr line");
    err_line("after the bad stderr line");
  }
  err_line("Initializing board with boardXSize 19 boardYSize 19");
  err_line("Loaded config " + o.config);
  err_line("Loaded model " + o.model);
  err_line("Model name: zelvo-test-engine");

  if (o.long_line >= 0) out(std::string(static_cast<std::size_t>(o.long_line), 'x') + "\n");
  if (o.bad_utf8) {
    out("bad \xc3\x28 line\n");
    out("after the bad line\n");
  }
  if (o.stdout_flood > 0) {
    std::string chunk;
    char head[32];
    for (long i = 1; i <= o.stdout_flood; ++i) {
      std::snprintf(head, sizeof head, "flood %06ld ", i);
      chunk += padded(head, o.line_bytes);
      chunk += '\n';
      if (chunk.size() >= 65536) {
        write_stdout_raw(chunk);
        chunk.clear();
      }
    }
    write_stdout_raw(chunk);
  }
  if (!o.flood_done.empty()) std::ofstream(o.flood_done) << "done\n";
  for (long i = 0; i < o.stamp; ++i) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    long long ns = static_cast<long long>(ts.tv_sec) * 1'000'000'000LL + ts.tv_nsec;
    write_stdout_raw(padded("stamp " + std::to_string(ns) + " ", o.line_bytes) + "\n");
    if (o.stamp_interval_us > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(o.stamp_interval_us));
    }
  }
  err_line("GTP ready, beginning main protocol loop");
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (const char* env = std::getenv("ZELVO_TEST_ENGINE_MODE")) {
    if (auto e = parse_options(env, o); !e.empty())
      return std::fprintf(stderr, "%s\n", e.c_str()), 2;
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (i + 1 < argc && a == "-test-mode") {
      if (auto e = parse_options(argv[++i], o); !e.empty()) {
        return std::fprintf(stderr, "%s\n", e.c_str()), 2;
      }
    } else if (i + 1 < argc && a == "-model") {
      o.model = argv[++i];
    } else if (i + 1 < argc && a == "-config") {
      o.config = argv[++i];
    }
  }
  if (!o.record_args.empty()) {
    std::ofstream f(o.record_args);
    char cwd[4096];
    f << (getcwd(cwd, sizeof cwd) ? cwd : "?") << "\n";
    for (int i = 0; i < argc; ++i) f << argv[i] << "\n";
  }
  if (o.slow_start_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.slow_start_ms));
  set_crlf(o.crlf);
  if (argc > 1 && std::string_view(argv[1]) == "analysis") {
    if (o.no_analysis) {  // what KataGo does with a GTP configuration lacking the analysis keys
      err_line("KataGo v1.17.2 (test engine)");
      err_line("terminate called after throwing an instance of 'IOError'");
      err_line("  what():  Could not find key 'numAnalysisThreads' in config file " + o.config);
      return 134;
    }
    Input input(o.echo_input);
    return run_json_engine(o, input);
  }
  startup_output(o);

  Input input(o.echo_input);
  Engine engine(o, input);
  for (;;) {
    std::string line;
    if (!engine.take_pending(line)) {
      if (engine.input_ended() || input.next(line, -1) != Input::Result::line) return 0;
    }
    if (!engine.handle(line)) return 0;
  }
}
