#include "engine_defaults.h"

#include <array>
#include <system_error>

#include "text_util.h"

namespace zelvo::host {
namespace {

// The files a working engine folder holds, in the order they are reported missing. The first
// three are the executable, the model and the configuration; Windows builds also need the
// libraries KataGo links against, which come with the system elsewhere.
#ifdef _WIN32
constexpr std::array<std::string_view, 7> kRequiredFiles{
    "katago.exe", "model.bin.gz",     "default_gtp.cfg",    "z.dll",
    "zip.dll",    "libssl-3-x64.dll", "libcrypto-3-x64.dll"};
#else
constexpr std::array<std::string_view, 3> kRequiredFiles{"katago", "model.bin.gz",
                                                         "default_gtp.cfg"};
#endif
constexpr std::string_view kExeFile = kRequiredFiles[0];
constexpr std::string_view kModelFile = kRequiredFiles[1];
constexpr std::string_view kConfigFile = kRequiredFiles[2];

}  // namespace

std::variant<std::filesystem::path, std::string> program_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return ec.message();
  return path;
}

std::variant<nlohmann::json, std::string> engine_defaults(const std::filesystem::path& program,
                                                          bool ships_engine) {
  if (!program.has_parent_path() || program.parent_path() == program) {
    return std::string(kNoProgramFolder);
  }
  const auto folder = program.parent_path() / std::string(kEngineFolder);
  if (!is_valid_utf8(folder.string())) return std::string(kNoProgramFolder);
  auto missing = nlohmann::json::array();
  for (const auto name : kRequiredFiles) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder / name, ec)) missing.push_back(name);
  }
  const bool has_exe = missing.empty() || missing.front() != kExeFile;
  return nlohmann::json{{"config", (folder / kConfigFile).string()},
                        {"exe", (folder / kExeFile).string()},
                        {"missing", std::move(missing)},
                        {"model", (folder / kModelFile).string()},
                        {"name", kEngineName},
                        {"ships", ships_engine || has_exe}};
}

}  // namespace zelvo::host
