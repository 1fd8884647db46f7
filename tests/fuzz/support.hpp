// Shared pieces of the fuzz targets: engine processes that are never started, and a filter for
// paths that could block a reader (devices, /proc and /sys files).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "zelvo/engine/process.hpp"
#include "zelvo/engine/service.hpp"

namespace zelvo::fuzz {

class SilentStream final : public engine::InputStream {
 public:
  std::ptrdiff_t read(char*, std::size_t) override { return 0; }
  void cancel() override {}
};

// A child that takes every input and has already nothing to say.
class FakeChild final : public engine::ChildProcess {
 public:
  std::optional<engine::Failure> write_stdin(std::string_view) override { return std::nullopt; }
  void close_stdin() override {}
  std::unique_ptr<engine::InputStream> take_stdout() override {
    return std::make_unique<SilentStream>();
  }
  std::unique_ptr<engine::InputStream> take_stderr() override {
    return std::make_unique<SilentStream>();
  }
  engine::ExitCheck try_wait() override { return {}; }
  void terminate() override {}
  void wait() override {}
};

class FakeLauncher final : public engine::ProcessLauncher {
 public:
  std::variant<std::unique_ptr<engine::ChildProcess>, std::string> spawn(
      const engine::SpawnRequest&) override {
    return std::unique_ptr<engine::ChildProcess>(std::make_unique<FakeChild>());
  }
};

class CancellingChooser final : public engine::FileChooser {
 public:
  engine::PickResult choose(std::string_view) override { return {}; }
};

inline engine::EngineService::Options fake_engines() {
  return {std::make_shared<CancellingChooser>(), std::make_shared<FakeLauncher>(), nullptr};
}

// Inputs that name device, /proc or /sys files are skipped: reading one of those (as a
// configuration file) may wait forever, which is the file system's doing, not the reader's.
inline bool names_special_files(std::string_view input) {
  for (std::string_view bad : {"/dev", "/proc", "/sys", "/run", "\\u"}) {
    if (input.find(bad) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace zelvo::fuzz
