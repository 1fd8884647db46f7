// The launch configuration reader: an engine registration (JSON) turned into a launch plan or a
// failure message.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "support.hpp"
#include "zelvo/engine/json_limits.hpp"
#include "zelvo/engine/launch_config.hpp"

using namespace zelvo;

namespace {

// Files a registration can name: $TMP/zelvo-fuzz-launch-<pid>/{katago,model.bin.gz,my.cfg}.
const std::filesystem::path& folder() {
  static const std::filesystem::path dir = [] {
    auto d = std::filesystem::temp_directory_path() /
             ("zelvo-fuzz-launch-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    std::ofstream(d / "katago") << "#!/bin/sh\n";
    std::ofstream(d / "model.bin.gz") << "model";
    std::ofstream(d / "my.cfg") << "rules = japanese\n";
    std::ofstream(d / "default_gtp.cfg") << "maxVisits = 10\n";
    return d;
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (fuzz::names_special_files(input)) return 0;
  auto registration = engine::parse_outside_json(input);
  if (!registration) return 0;
  // Relative paths in the registration resolve inside the fuzz folder.
  static const bool moved = (std::filesystem::current_path(folder()), true);
  (void)moved;
  auto plan = engine::resolve_launch(*registration, folder() / "default_gtp.cfg");
  if (auto* p = std::get_if<engine::LaunchPlan>(&plan)) {
    if (p->args.empty() || p->args.front() != "gtp") __builtin_trap();
    (void)p->meta.to_json().dump();
  } else {
    const auto& failure = std::get<engine::Failure>(plan);
    if (engine::english_texts()->say(failure.text, failure.detail).empty()) __builtin_trap();
  }
  return 0;
}
