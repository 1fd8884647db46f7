// The desktop application: start-up steps, the close protocol, file drops, the host commands and
// the clean-up at exit, wired to a WindowShell. Has no toolkit dependency of its own.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "commands/host_commands.h"
#include "host_state.h"
#include "native_dialogs.h"
#include "window_shell.h"

namespace zelvo::host {

class DesktopApp {
 public:
  struct Options {
    std::optional<std::filesystem::path> data_folder;   // nullopt: cannot be resolved
    std::optional<std::filesystem::path> cache_folder;  // where the web view keeps its caches
    NativeDialogs* dialogs = nullptr;
    ShareStarter start_share;  // null until the LAN server is built in
    // Where the program file is (engine_call "defaults"); null: /proc/self/exe.
    std::function<std::variant<std::filesystem::path, std::string>()> program_path;
    std::function<void()> page_ready;  // for the test hook
  };

  DesktopApp(WindowShell& shell, Options options);
  ~DesktopApp();
  DesktopApp(const DesktopApp&) = delete;
  DesktopApp& operator=(const DesktopApp&) = delete;

  // The callbacks to run the shell with.
  ShellEvents events();

  // Start-up steps in order: window fitting, data folder with the fallback configuration, host
  // state. False when a step failed (the application then does not start).
  bool start();
  void close_requested();
  void drag(DragPhase phase, const std::vector<std::string>& paths, double x, double y);
  CommandResult command(const std::string& name, const std::string& args_json);
  // Joins the drop readers (those still reading deliver nothing), then stops the engines and the
  // LAN server.
  void exiting();

  HostState* state() { return state_.get(); }
  const engine::EngineService& engines() const { return *engines_; }

 private:
  // Lets drop reader threads reach the shell only while the application runs.
  struct DropSink {
    std::mutex lock;
    WindowShell* shell = nullptr;
  };
  // One thread per drop, owned here (UI thread only): finished ones are joined at the next drop,
  // the others at exit.
  struct DropReader {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void join_drop_readers(bool all);

  WindowShell& shell_;
  Options options_;
  std::shared_ptr<engine::FileChooser> chooser_;
  std::unique_ptr<engine::EngineService> engines_;
  std::unique_ptr<HostState> state_;
  std::shared_ptr<DropSink> drop_sink_;
  std::vector<DropReader> drop_readers_;
  std::optional<std::chrono::steady_clock::time_point> unanswered_close_;  // UI thread only
};

}  // namespace zelvo::host
