// Where KataGo's own log files go when it runs the fallback configuration: a folder of the user's
// cache instead of the engine's working folder, which is the executable's folder by default and
// may be read-only; only the newest few files are kept.
#include <algorithm>
#include <system_error>
#include <vector>

#include "zelvo/engine/launch_config.hpp"

namespace zelvo::engine {

namespace fs = std::filesystem;

namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Removes the oldest "*.log" files of `folder` until `keep` are left. File names are KataGo's
// "YYYYMMDD-HHMMSS-XXXXXXXX.log", so their order is their age; the modification time decides ties
// of other names.
void prune_logs(const fs::path& folder, std::size_t keep) {
  struct Log {
    fs::file_time_type time;
    fs::path path;
  };
  std::vector<Log> logs;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code entry_ec;
    if (it->path().extension() != ".log" || !it->is_regular_file(entry_ec)) continue;
    logs.push_back({it->last_write_time(entry_ec), it->path()});
  }
  if (logs.size() <= keep) return;
  std::sort(logs.begin(), logs.end(), [](const Log& a, const Log& b) {
    return a.path.filename() != b.path.filename() ? a.path.filename() < b.path.filename()
                                                  : a.time < b.time;
  });
  for (std::size_t i = 0; i + keep < logs.size(); ++i) fs::remove(logs[i].path, ec);
}

}  // namespace

std::optional<std::string> config_setting(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    line = line.substr(0, line.find('#'));
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key) continue;
    return std::string(trimmed(line.substr(equals + 1)));
  }
  return std::nullopt;
}

bool redirect_fallback_logs(LaunchPlan& plan, const fs::path& folder) {
  if (!plan.fallback_config || folder.empty()) return false;
  const std::string_view text = plan.meta.config_text;
  const auto dir = config_setting(text, "logDir");
  if (!dir || dir->empty() || fs::path(*dir).is_absolute()) return false;
  if (config_setting(text, "logFile") || config_setting(text, "logDirDated")) return false;
  const std::string where = folder.string();
  if (where.find_first_of(",=\n") != std::string::npos) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec || !fs::is_directory(folder, ec)) return false;
  prune_logs(folder, kKeptEngineLogs - 1);
  plan.args.push_back("-override-config");
  plan.args.push_back("logDir=" + where);
  return true;
}

}  // namespace zelvo::engine
