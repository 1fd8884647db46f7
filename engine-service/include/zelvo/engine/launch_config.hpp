// Launch configuration: turns a "start" payload (an engine registration) into verified files, the
// KataGo command line, a working folder and the EngineMeta record; and the built-in fallback GTP
// configuration that the host writes to its data folder at start-up.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "zelvo/engine/texts.hpp"

namespace zelvo::engine {

// Describes the started engine to the UI layer. As JSON its members come out in name order
// (nlohmann::json sorts them), which the UI relies on when it compares two meta records as text.
struct EngineMeta {
  std::string engine;  // executable's file name
  std::string model;   // model's file name
  std::uint64_t model_bytes = 0;
  std::optional<std::int64_t> model_modified_unix;  // null before 1970
  std::string config;                               // configuration file's name
  std::string config_text;         // first 100,000 characters of the configuration file
  bool analysis_engine = false;    // KataGo's JSON analysis engine instead of GTP
  nlohmann::json to_json() const;  // adds "kind", "protocol", "perspective", "supportsAnalysis"
};

// Everything needed to start the engine.
struct LaunchPlan {
  std::filesystem::path program;  // absolute executable path
  std::vector<std::string> args;  // without the program itself; each one separate argv entry
  std::filesystem::path workdir;
  EngineMeta meta;
  bool fallback_config = false;  // the registration named no configuration file
};

// The fixed overrides every engine gets, and the one a match engine gets in addition.
inline constexpr std::string_view kFixedOverrides =
    "reportAnalysisWinratesAs=BLACK,analysisPVLen=30,ponderingEnabled=false,"
    "rootSymmetryPruning=false";
inline constexpr std::string_view kMatchOverrides = "allowResignation=false";
// The analysis engine takes no pondering key; the others are the same as over GTP.
inline constexpr std::string_view kAnalysisOverrides =
    "reportAnalysisWinratesAs=BLACK,analysisPVLen=30,rootSymmetryPruning=false";

// Threads of KataGo's analysis engine for a machine with `cores` hardware threads: one position
// per core searched at once, one search thread each, and network batches as large as the number
// of searches that can wait on the network together.
struct AnalysisThreads {
  int analysis_threads = 1;
  int search_threads = 1;
  int batch_size = 1;
};
AnalysisThreads analysis_threads_for(unsigned cores);

// The "-override-config" text of the analysis engine's threads. A configuration that already sets
// numSearchThreadsPerAnalysisThread gets that key (KataGo refuses it beside numSearchThreads);
// any other gets numSearchThreads, which the analysis engine reads as the same setting.
std::string analysis_thread_overrides(const AnalysisThreads& threads, std::string_view config_text);

// Resolves a registration in eight steps (kind, executable, model, configuration, configuration
// text, model size and time, extra arguments, working folder). Returns the plan or the first
// failure (the caller says it with its texts). Reads the file system only; starts nothing.
// With "analysisEngine": true the plan starts `katago analysis` (JSON queries on standard input)
// with threads for `cores` (the machine's count when 0) instead of `katago gtp`.
std::variant<LaunchPlan, Failure> resolve_launch(const nlohmann::json& registration,
                                                 const std::filesystem::path& fallback_config,
                                                 unsigned cores = 0);

// How many of KataGo's log files the log folder of the fallback configuration keeps.
inline constexpr std::size_t kKeptEngineLogs = 5;

// The value of an active setting `key` of a KataGo configuration text ("key = value" lines, "#"
// starting a comment), or nothing when the key is not set.
std::optional<std::string> config_setting(std::string_view text, std::string_view key);

// Moves the logs of a plan that runs the fallback configuration into `folder`: when that text
// logs into a relative "logDir" (which KataGo would make in the engine's working folder, by default
// the executable's) and sets no other log file, `folder` is made with its parents, its oldest
// "*.log" files are removed so that the new run's file makes kKeptEngineLogs, and one more
// "-override-config logDir=<folder>" is appended. Any other plan, a folder KataGo's option list
// cannot hold (a "," or "=" in it) or one that cannot be made leaves the plan as it is. Answers
// whether the logs were moved.
bool redirect_fallback_logs(LaunchPlan& plan, const std::filesystem::path& folder);

// Name of the fallback configuration file in the application's data folder.
inline constexpr std::string_view kFallbackConfigName = "default_gtp.cfg";

// The built-in, fully commented KataGo GTP configuration text.
std::string_view builtin_gtp_config();

// Creates `folder` if needed and writes builtin_gtp_config() to folder/default_gtp.cfg unless
// something already exists there (an existing file is never overwritten). Returns the file's path,
// or the failure text.
std::variant<std::filesystem::path, std::string> ensure_fallback_config(
    const std::filesystem::path& folder);

}  // namespace zelvo::engine
