#include "zelvo/engine/launch_config.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <thread>

#include "utf8.hpp"

namespace zelvo::engine {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kConfigTextChars = 100'000;
constexpr std::size_t kMaxExtraArgs = 100;

const json* member(const json& payload, const char* name) {
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(name);
  return it == payload.end() ? nullptr : &*it;
}

// A text member that is non-empty after trimming, or null.
const std::string* given_text(const json& payload, const char* name) {
  const json* m = member(payload, name);
  if (!m || !m->is_string()) return nullptr;
  const auto& s = m->get_ref<const std::string&>();
  return detail::trim_space(s).empty() ? nullptr : &s;
}

Failure system_failure(int err) {
  return {Text::system_error, std::system_category().message(err)};
}

// The required-path rule: a text naming an existing file, made absolute (links kept); `missing`
// with the text when it names none.
std::variant<fs::path, Failure> existing_file(const std::string& text, Text missing) {
  std::error_code ec;
  fs::path p(text);
  // The system sees a path only up to a NUL: such a text names no file of its own.
  if (text.find('\0') != std::string::npos || !fs::is_regular_file(p, ec)) {
    return Failure{missing, detail::lossy_utf8(text)};
  }
  fs::path abs = fs::absolute(p, ec);
  if (ec) return Failure{Text::system_error, ec.message()};
  return abs;
}

// A required member: given (non-blank) and naming an existing file.
std::variant<fs::path, Failure> required_file(const json& payload, const char* name, Text not_given,
                                              Text missing) {
  const std::string* text = given_text(payload, name);
  if (!text) return Failure{not_given, {}};
  return existing_file(*text, missing);
}

std::string file_name(const fs::path& p) {
  return detail::lossy_utf8(p.filename().string());
}

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// Whether an uncommented line of the configuration sets `key`.
bool sets_key(std::string_view text, std::string_view key) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = detail::trim_space(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.starts_with(key)) continue;
    std::string_view rest = detail::trim_space(line.substr(key.size()));
    if (rest.starts_with('=')) return true;
  }
  return false;
}

}  // namespace

AnalysisThreads analysis_threads_for(unsigned cores) {
  AnalysisThreads t;
  t.analysis_threads = static_cast<int>(std::clamp(cores, 1u, 64u));
  t.search_threads = 1;
  t.batch_size = t.analysis_threads * t.search_threads;
  return t;
}

std::string analysis_thread_overrides(const AnalysisThreads& t, std::string_view config_text) {
  const char* search_key = sets_key(config_text, "numSearchThreadsPerAnalysisThread")
                               ? "numSearchThreadsPerAnalysisThread"
                               : "numSearchThreads";
  return "numAnalysisThreads=" + std::to_string(t.analysis_threads) + "," + search_key + "=" +
         std::to_string(t.search_threads) + ",nnMaxBatchSize=" + std::to_string(t.batch_size);
}

json EngineMeta::to_json() const {
  json j = {{"engine", engine},
            {"kind", "katago"},
            {"supportsAnalysis", true},
            {"model", model},
            {"modelBytes", model_bytes},
            {"modelModifiedUnix", nullptr},
            {"config", config},
            {"configText", config_text},
            {"protocol", analysis_engine ? "analysis" : "GTP"},
            {"perspective", "BLACK"}};
  if (model_modified_unix) j["modelModifiedUnix"] = *model_modified_unix;
  return j;
}

std::variant<LaunchPlan, Failure> resolve_launch(const json& reg, const fs::path& fallback_config,
                                                 unsigned cores) {
  // 1. Kind: a text must be exactly "katago"; anything else counts as KataGo.
  if (const json* kind = member(reg, "kind"); kind && kind->is_string() && *kind != "katago") {
    return Failure{Text::bad_engine_kind, {}};
  }

  // 2-4. Executable, model, configuration (the fallback one when none is given).
  auto exe = required_file(reg, "exe", Text::exe_required, Text::exe_not_found);
  if (auto* e = std::get_if<Failure>(&exe)) return std::move(*e);
  auto model = required_file(reg, "model", Text::model_required, Text::model_not_found);
  if (auto* e = std::get_if<Failure>(&model)) return std::move(*e);
  fs::path config = fallback_config;
  const std::string* given = given_text(reg, "config");
  if (given) {
    auto c = existing_file(*given, Text::config_not_found);
    if (auto* e = std::get_if<Failure>(&c)) return std::move(*e);
    config = std::get<fs::path>(c);
  }

  LaunchPlan plan;
  plan.fallback_config = given == nullptr;
  plan.program = std::get<fs::path>(exe);
  const fs::path& model_path = std::get<fs::path>(model);

  // 5. The configuration text, which must be UTF-8.
  {
    std::string text;
    int fd = ::open(config.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return system_failure(errno);
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        int err = errno;
        ::close(fd);
        return system_failure(err);
      }
      text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (!detail::is_valid_utf8(text)) {
      return Failure{Text::config_not_utf8, detail::lossy_utf8(config.string())};
    }
    text.resize(detail::prefix_bytes(text, kConfigTextChars));
    plan.meta.config_text = std::move(text);
  }

  // 6. The model's size and last-modification time.
  {
    struct stat st {};
    if (::stat(model_path.c_str(), &st) != 0) return system_failure(errno);
    plan.meta.model_bytes = static_cast<std::uint64_t>(st.st_size);
    if (st.st_mtim.tv_sec >= 0) plan.meta.model_modified_unix = st.st_mtim.tv_sec;
  }

  // 7. Extra arguments with "{model}" and "{config}" replaced.
  std::vector<std::string> extra;
  if (const json* args = member(reg, "extraArgs"); args && !args->is_null()) {
    const Failure bad_args{Text::bad_extra_args, {}};
    if (!args->is_array() || args->size() > kMaxExtraArgs) return bad_args;
    const std::string model_text = detail::lossy_utf8(model_path.string());
    const std::string config_text = detail::lossy_utf8(config.string());
    for (const auto& a : *args) {
      if (!a.is_string()) return bad_args;
      std::string s = a.get<std::string>();
      if (s.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) {
        return bad_args;
      }
      replace_all(s, "{model}", model_text);
      replace_all(s, "{config}", config_text);
      extra.push_back(std::move(s));
    }
  }

  // 8. Working folder: given (untrimmed), or the executable's folder.
  if (const std::string* w = given_text(reg, "workdir")) {
    plan.workdir = fs::path(*w);
  } else {
    plan.workdir = plan.program.parent_path();
  }
  std::error_code ec;
  if (plan.workdir.native().find('\0') != std::string::npos ||
      !fs::is_directory(plan.workdir, ec)) {
    return Failure{Text::no_workdir, {}};
  }

  const json* analysis = member(reg, "analysisEngine");
  plan.meta.analysis_engine = analysis && analysis->is_boolean() && analysis->get<bool>();
  if (plan.meta.analysis_engine) {
    // The thread keys come before the extra arguments, so that a registration can still set them.
    if (cores == 0) cores = std::thread::hardware_concurrency();
    plan.args = {"analysis",
                 "-model",
                 model_path.string(),
                 "-config",
                 config.string(),
                 "-override-config",
                 analysis_thread_overrides(analysis_threads_for(cores), plan.meta.config_text)};
    plan.args.insert(plan.args.end(), extra.begin(), extra.end());
    plan.args.push_back("-override-config");
    plan.args.push_back(std::string(kAnalysisOverrides));
  } else {
    plan.args = {"gtp", "-model", model_path.string(), "-config", config.string()};
    plan.args.insert(plan.args.end(), extra.begin(), extra.end());
    plan.args.push_back("-override-config");
    plan.args.push_back(std::string(kFixedOverrides));
  }
  if (const json* m = member(reg, "matchMode");
      !plan.meta.analysis_engine && m && m->is_boolean() && m->get<bool>()) {
    plan.args.push_back("-override-config");
    plan.args.push_back(std::string(kMatchOverrides));
  }

  plan.meta.engine = file_name(plan.program);
  plan.meta.model = file_name(model_path);
  plan.meta.config = file_name(config);
  return plan;
}

std::variant<fs::path, std::string> ensure_fallback_config(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec.message();
  fs::path file = folder / kFallbackConfigName;
  if (fs::exists(fs::symlink_status(file, ec))) return file;

  // Another instance may be starting at this very moment. Each writes a temporary file of its
  // own and then puts it in place only if nothing is there yet, so that the file is never seen
  // half-written, never written twice at once and never replaces one that appeared meanwhile.
  std::string tmp = (folder / (std::string(kFallbackConfigName) + ".XXXXXX")).string();
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return std::system_category().message(errno);
  const auto give_up = [&](int err) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::system_category().message(err);
  };
  ::fchmod(fd, 0644);
  std::string_view text = builtin_gtp_config();
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return give_up(errno);
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    fd = -1;
    return give_up(err);
  }
  fd = -1;
  // link() fails instead of replacing; file systems without hard links get rename without
  // replacing, and last a plain rename.
  int rc = ::link(tmp.c_str(), file.c_str());
  if (rc != 0 && errno != EEXIST) {
    rc = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && errno == EINVAL) rc = ::rename(tmp.c_str(), file.c_str());
    if (rc != 0 && errno != EEXIST) return give_up(errno);
  }
  ::unlink(tmp.c_str());
  return file;
}

}  // namespace zelvo::engine
