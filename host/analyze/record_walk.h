// The records of `zelvo analyze`'s arguments: files as given, folders searched with their
// subfolders for record files (symbolic links followed, each folder entered once, so a link loop
// ends), and where each record's archive goes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zelvo::host {

inline constexpr std::string_view kArchiveSuffix = ".rove-analysis.json";

struct FoundRecord {
  std::filesystem::path record;   // as found (relative when the argument was)
  std::filesystem::path archive;  // where its archive is written
};

struct WalkResult {
  std::vector<FoundRecord> records;
  std::vector<std::string> problems;  // one line each: a path and what is wrong with it
  std::vector<std::string> notes;     // folders skipped because they were searched already
  int other_files = 0;                // files in the folders that are not records
};

// Whether the name ends in a record extension (.sgf .ngf .ugf .ugi .gib .mgt, any case).
bool is_record_name(const std::filesystem::path& name);

// `out`: the folder the archives go under (the layout below each folder argument kept), or none
// for archives beside their records.
WalkResult find_records(const std::vector<std::string>& inputs,
                        const std::optional<std::filesystem::path>& out);

}  // namespace zelvo::host
