/*
 * Turns the argument list into an AnalyzeOptions value and holds the help text. Arguments are read
 * from left to right up to the first error or a help request; rules that involve several options
 * are checked afterwards, when their order no longer matters. Nothing is printed or thrown here
 * for a wrong argument: the caller must look at `help` and then `error` before it uses the other
 * fields, which may be half filled.
 */
#include "analyze_options.h"

#include <cmath>
#include <cstdlib>

namespace zelvo::host {

namespace {

// Takes plain digits, so signs, spaces and decimals are refused, while "007" gives 7. Nine digits
// at most keep the number within an int, where atoi cannot overflow. `value` is written even when
// the range test fails.
bool whole_number(const std::string& text, int low, int high, int& value) {
  if (text.empty() || text.size() > 9) return false;
  for (const char c : text)
    if (c < '0' || c > '9') return false;
  value = std::atoi(text.c_str());
  return value >= low && value <= high;
}

// The end pointer must reach the end of the text, which refuses "12s"; infinities and NaN are
// refused too. Rounding to tenths comes before the range test, so 0.06 becomes 0.1 and passes,
// while 0.04 becomes 0 and fails.
bool seconds_value(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value)) return false;
  value = std::round(value * 10) / 10;
  return value >= 0.1 && value <= 600;
}

}  // namespace

AnalyzeOptions parse_analyze_options(const std::vector<std::string>& args) {
  AnalyzeOptions o;
  bool files_only = false;
  const auto fail = [&o](std::string message) {
    // Keeps the first message, so later checks cannot hide the original mistake.
    if (o.error.empty()) o.error = std::move(message);
  };
  nlohmann::json extra = nlohmann::json::array();
  for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as an input, and after "--" so does everything else, which allows file
    // names that begin with a dash.
    if (files_only || arg.empty() || arg[0] != '-' || arg == "-") {
      if (arg.empty()) fail("empty file name");
      o.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      files_only = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      o.help = true;
      return o;
    }
    static const char* const kValued[] = {"--visits", "--seconds", "--rules", "--pv-length",
                                          "--out",    "--engine",  "--exe",   "--model",
                                          "--config", "--workdir", "--arg"};
    bool known = false;
    for (const char* name : kValued) known = known || arg == name;
    if (!known) {
      fail("unknown option " + arg);
      break;
    }
    if (i + 1 >= args.size()) {
      fail(arg + " needs a value");
      break;
    }
    // The next argument is taken whatever it looks like, so `--out --help` names a folder called
    // "--help". A repeated option overwrites its earlier value, except --arg, which collects them
    // in order.
    const std::string& value = args[++i];
    if (arg == "--visits") {
      int visits = 0;
      if (!whole_number(value, 1, 100000, visits))
        fail("--visits takes a whole number from 1 to 100000");
      o.visits = visits;
    } else if (arg == "--seconds") {
      double seconds = 0;
      if (!seconds_value(value, seconds)) fail("--seconds takes a number from 0.1 to 600");
      o.seconds = seconds;
    } else if (arg == "--rules") {
      if (value != "japanese" && value != "chinese") fail("--rules takes japanese or chinese");
      o.rules = value;
    } else if (arg == "--pv-length") {
      if (!whole_number(value, 1, 30, o.pv_length))
        fail("--pv-length takes a whole number from 1 to 30");
    } else if (arg == "--out") {
      if (value.empty()) fail("--out needs a folder");
      o.out = value;
    } else if (arg == "--engine") {
      o.engine_name = value;
    } else if (arg == "--arg") {
      extra.push_back(value);
    } else {
      // What remains is --exe, --model, --config and --workdir. Without the dashes these names are
      // the registration's keys: `--exe kata` sets "exe" to "kata".
      o.registration[arg.substr(2)] = value;
    }
  }
  if (!o.error.empty()) return o;
  if (o.visits && o.seconds) fail("give --visits or --seconds, not both");
  // After this line at least one search limit is set, and the check above refuses both together.
  if (!o.visits && !o.seconds) o.visits = 100;
  if (!extra.empty()) o.registration["extraArgs"] = extra;
  const bool paths = o.registration.contains("exe") || o.registration.contains("model");
  if (paths && !(o.registration.contains("exe") && o.registration.contains("model"))) {
    fail("--exe and --model go together");
  }
  if (paths && o.engine_name) fail("give --engine or --exe and --model, not both");
  if (o.inputs.empty()) fail("no record or folder given");
  return o;
}

std::string analyze_help_text() {
  return R"(usage: zelvo analyze [--visits N | --seconds S] [--out DIR] [ENGINE] FILE|DIR...

Analyses every game record (SGF, NGF, UGF, UGI, GIB or MGT) of the files and folders given (folders
are searched with their subfolders) with KataGo's analysis engine, and writes an analysis archive
beside each record, named after it with ".rove-analysis.json" added (or under --out DIR, in the same
folder layout). Zelvo opens these archives with "保存済み解析を開く".

A record whose archive already holds every position for its current content and the same settings
is skipped. Ctrl+C stops: the positions finished so far are written, and running the same command
again analyses only what is missing.

search per position:
  --visits N       N visits for every position (1 to 100000; the default is 100)
  --seconds S      at most S seconds of search for every position (0.1 to 600)
  --rules R        japanese or chinese (default: the record's own rules, else japanese)
  --pv-length N    moves kept of each variation (1 to 30, default 20)
  --out DIR        write the archives under DIR instead of beside the records

ENGINE (a KataGo executable and model):
  --engine NAME    the KataGo of the window's engine list registered under NAME
  --exe PATH --model PATH [--config PATH] [--workdir DIR] [--arg ARG]...
                   a KataGo given as `zelvo serve` takes it
  Without these, the engine the window last started, else the KataGo shipped beside the program
  ("engines/eigen"). The configuration gets the analysis engine's keys (threads for every core)
  as in the window's whole-game analysis.

On a terminal a progress bar shows positions per second and the time left, and each game ends
with its three worst moves of each side by win-rate loss; otherwise one line is printed per game.
Records that cannot be read are listed with the reader's message and do not stop the others.

exit status: 0 every record analysed or already up to date; 1 some were not (unreadable, refused,
the engine ended); 2 a usage error; 130 stopped by Ctrl+C.
)";
}

}  // namespace zelvo::host
