// Zelvo desktop host: argument parsing, the test hook, and the start of the application.
//
//   zelvo [FILE]          opens the window (with FILE, see command_line.h and startup_file.h)
//   zelvo analyze …       analyses many records without a window (analyze/analyze_main.h)
//   zelvo --test-hook     also serves the test hook on stdin and stdout (see test_hook.h); for
//                         automated tests only. Closing stdin ends the application.
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analyze/analyze_main.h"
#include "app_config.h"
#include "command_line.h"
#include "data_folder.h"
#include "desktop_app.h"
#include "lan_share.h"
#include "serve_main.h"
#include "startup_file.h"
#include "test_hook.h"
#include "window_shell.h"

namespace {

using namespace zelvo::host;

// The test hook's output: one line per message, whole lines only.
void print_line(const std::string& line) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << line << std::endl;
}

int run_desktop(bool test_hook, const std::optional<std::string>& file) {
  const auto data_folder = app_data_folder();
  const auto cache_folder = app_cache_folder();
  auto shell = make_gtk_window_shell();
  ShellOptions options{std::string(kWindowTitle),
                       kInitialWidth,
                       kInitialHeight,
                       kMinimumWidth,
                       kMinimumHeight,
                       std::string(kStartUrl),
                       data_folder.value_or(""),
                       cache_folder.value_or("")};

  DesktopApp::Options app_options;
  app_options.data_folder = data_folder;
  app_options.cache_folder = cache_folder;
  app_options.dialogs = shell->dialogs();
  app_options.start_share = lan_share_starter();
  // A relative path is taken from the folder the program was started in.
  std::optional<StartupFile> startup_file;
  if (file) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(*file, ec);
    startup_file.emplace(*shell, ec ? std::filesystem::path(*file) : absolute);
  }
  std::unique_ptr<TestHook> hook;
  app_options.page_ready = [&startup_file, &hook] {
    if (startup_file) startup_file->page_ready();
    if (hook) hook->ready();
  };
  DesktopApp app(*shell, std::move(app_options));

  // Stopped and joined once the window has closed, before the application and the shell go.
  if (test_hook) hook = std::make_unique<TestHook>(*shell, STDIN_FILENO, print_line);
  const int status = shell->run(options, app.events());
  hook.reset();
  if (status != 0) std::cerr << kStartFailure << std::endl;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "serve") return run_serve(argc, argv);
  if (argc > 1 && std::string(argv[1]) == "analyze") return run_analyze(argc, argv);
  const CommandLine line = parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
  switch (line.action) {
    case CommandLine::Action::kHelp:
      std::cout << help_text();
      return 0;
    case CommandLine::Action::kVersion:
      std::cout << kProductName << " " << kVersion << std::endl;
      return 0;
    case CommandLine::Action::kUsageError:
      std::cerr << usage_error_text(line.error);
      return 2;
    case CommandLine::Action::kWindow:
      break;
  }
  return run_desktop(line.test_hook, line.file);
}
