// Zelvo desktop host: argument parsing, the test hook, and the start of the application.
//
//   zelvo [FILE]          opens the window (with FILE, see command_line.h and startup_file.h)
//   zelvo --test-hook     also reads {"id":N,"script":"..."} lines on stdin, runs each script as
//   the
//                         body of an async function in the page and prints
//                         {"id":N,"ok":…,"value":…} (or "error") on stdout; prints
//                         {"event":"ready"} when the page is ready.
//                         {"id":N,"dialog":{…}} answers the native dialog now open (see
//                         WindowShell::drive_dialog). For automated tests only. Closing stdin ends
//                         the application.
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app_config.h"
#include "command_line.h"
#include "data_folder.h"
#include "desktop_app.h"
#include "lan_share.h"
#include "serve_main.h"
#include "startup_file.h"
#include "window_shell.h"

namespace {

using namespace zelvo::host;

void print_line(const nlohmann::json& message) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

void answer(const nlohmann::json& id, bool ok, const std::string& result) {
  if (ok) {
    print_line(
        {{"id", id}, {"ok", true}, {"value", nlohmann::json::parse(result, nullptr, false)}});
  } else {
    print_line({{"error", result}, {"id", id}, {"ok", false}});
  }
}

void start_test_hook(WindowShell& shell) {
  std::thread([&shell] {
    std::string line;
    while (std::getline(std::cin, line)) {
      const auto request = nlohmann::json::parse(line, nullptr, false);
      const auto id =
          request.is_object() ? request.value("id", nlohmann::json()) : nlohmann::json();
      if (request.is_object() && request.contains("dialog")) {
        shell.drive_dialog(request["dialog"].dump(),
                           [id](std::string result) { answer(id, true, result); });
        continue;
      }
      if (!request.is_object() || !request.contains("script") || !request["script"].is_string()) {
        print_line({{"error", "bad request"}, {"id", id}, {"ok", false}});
        continue;
      }
      shell.evaluate(request["script"].get<std::string>(),
                     [id](bool ok, std::string result) { answer(id, ok, result); });
    }
    shell.request_exit();
  }).detach();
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
  app_options.page_ready = [&startup_file, test_hook] {
    if (startup_file) startup_file->page_ready();
    if (test_hook) print_line({{"event", "ready"}});
  };
  DesktopApp app(*shell, std::move(app_options));

  if (test_hook) start_test_hook(*shell);
  const int status = shell->run(options, app.events());
  if (status != 0) std::cerr << kStartFailure << std::endl;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "serve") return run_serve(argc, argv);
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
