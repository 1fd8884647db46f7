/*
 * Turns the command's arguments into a list of record files, each paired with the path of its
 * archive. One Walker serves all arguments and remembers the device and inode numbers of what it
 * has met, so a file or folder is recognised whatever path leads to it. What cannot be opened or
 * read becomes a line in the result, and the walk goes on.
 */
#include "record_walk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <system_error>
#include <utility>

namespace zelvo::host {

namespace fs = std::filesystem;

bool is_record_name(const fs::path& name) {
  std::string ext = name.extension().string();
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".sgf" || ext == ".ngf" || ext == ".ugf" || ext == ".ugi" || ext == ".gib" ||
         ext == ".mgt";
}

namespace {

// With `out` set and the folder argument games, games/2020/a.sgf has the relative path 2020/a.sgf,
// so its archive goes to out/2020. The record's own extension stays in the archive's name, which
// keeps a.sgf and a.gib apart.
fs::path archive_for(const fs::path& record, const fs::path& relative,
                     const std::optional<fs::path>& out) {
  const std::string name = record.filename().string() + std::string(kArchiveSuffix);
  if (!out) return record.parent_path() / name;
  return *out / relative.parent_path() / name;
}

struct Walker {
  const std::optional<fs::path>& out;
  WalkResult result;
  std::set<std::pair<dev_t, ino_t>> entered;
  std::set<std::pair<dev_t, ino_t>> files;

  void add_file(const fs::path& path, const fs::path& relative, const struct stat& st) {
    // The same file reached twice (through a link) is analysed once.
    if (!files.insert({st.st_dev, st.st_ino}).second) return;
    result.records.push_back({path, archive_for(path, relative, out)});
  }

  void folder(const fs::path& path, const fs::path& relative, const struct stat& st) {
    if (!entered.insert({st.st_dev, st.st_ino}).second) {
      result.notes.push_back(path.string() + ": folder already searched (a link loop?), skipped");
      return;
    }
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
      entries.push_back(it->path());
    }
    // A read error also ends the loop above; the entries gathered up to then are dropped with the
    // folder.
    if (ec) {
      result.problems.push_back(path.string() + ": cannot read the folder: " + ec.message());
      return;
    }
    // Directory order is unspecified. Sorting makes the result repeatable, including which path is
    // kept for a file that has several.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
      struct stat est {};
      const fs::path rel = relative / entry.filename();
      if (::stat(entry.c_str(), &est) != 0) {
        // A link to nothing, or a name that went away.
        if (is_record_name(entry)) result.problems.push_back(entry.string() + ": cannot be opened");
        continue;
      }
      if (S_ISDIR(est.st_mode)) {
        folder(entry, rel, est);
      } else if (S_ISREG(est.st_mode) && is_record_name(entry)) {
        add_file(entry, rel, est);
      } else if (!entry.filename().string().ends_with(kArchiveSuffix)) {
        ++result.other_files;
      }
    }
  }
};

}  // namespace

WalkResult find_records(const std::vector<std::string>& inputs,
                        const std::optional<fs::path>& out) {
  Walker walker{out, {}, {}, {}};
  for (const auto& input : inputs) {
    const fs::path path(input);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      walker.result.problems.push_back(input + ": no such file or folder");
    } else if (S_ISDIR(st.st_mode)) {
      walker.folder(path, fs::path(), st);
    } else {
      // A file named as an argument is taken whatever its extension. Its relative path is its bare
      // name, so with `out` the archive lands directly in that folder.
      walker.add_file(path, path.filename(), st);
    }
  }
  return std::move(walker.result);
}

}  // namespace zelvo::host
