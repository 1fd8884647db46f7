// `zelvo analyze`'s command line: the engine, the search per position, the rules, where archives
// go, and the records (files and folders).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zelvo::host {

struct AnalyzeOptions {
  bool help = false;
  std::string error;               // a usage error, when not empty
  std::optional<int> visits;       // --visits N (the default: 100 when --seconds is not given)
  std::optional<double> seconds;   // --seconds S
  std::string rules;               // "", "japanese" or "chinese" ("" = the record's own RU)
  int pv_length = 20;              // --pv-length N
  std::optional<std::string> out;  // --out DIR
  std::optional<std::string> engine_name;  // --engine NAME
  nlohmann::json registration =
      nlohmann::json::object();     // --exe, --model, --config, --workdir, --arg
  std::vector<std::string> inputs;  // FILE|DIR...
};

// `args` are the arguments after "analyze".
AnalyzeOptions parse_analyze_options(const std::vector<std::string>& args);

// `zelvo analyze --help`.
std::string analyze_help_text();

}  // namespace zelvo::host
