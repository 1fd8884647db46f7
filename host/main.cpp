// Zelvo desktop host: start-up, the window, and the test hook.
//
//   zelvo                 opens the window
//   zelvo --test-hook     also reads {"id":N,"script":"..."} lines on stdin, runs each script as the
//                         body of an async function in the page and prints {"id":N,"ok":…,"value":…}
//                         (or "error") on stdout; prints {"event":"ready"} when the page is ready.
//                         For automated tests only. Closing stdin ends the application.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app_config.h"
#include "data_folder.h"
#include "documents.h"
#include "window_fit.h"
#include "serve_main.h"
#include "window_shell.h"

namespace {

using namespace zelvo::host;
using Clock = std::chrono::steady_clock;

void print_line(const nlohmann::json& message) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cout << message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

void start_test_hook(WindowShell& shell) {
  std::thread([&shell] {
    std::string line;
    while (std::getline(std::cin, line)) {
      const auto request = nlohmann::json::parse(line, nullptr, false);
      if (!request.is_object() || !request.contains("script") || !request["script"].is_string()) {
        print_line({{"error", "bad request"}, {"ok", false}});
        continue;
      }
      const auto id = request.value("id", nlohmann::json());
      shell.evaluate(request["script"].get<std::string>(), [id](bool ok, std::string result) {
        if (ok) {
          print_line({{"id", id},
                      {"ok", true},
                      {"value", nlohmann::json::parse(result, nullptr, false)}});
        } else {
          print_line({{"error", result}, {"id", id}, {"ok", false}});
        }
      });
    }
    shell.request_exit();
  }).detach();
}

int run_desktop(bool test_hook) {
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

  // The page decides whether the window may close. If it cannot answer (no dialogs module, a
  // script failure), or does not act on two requests within a few seconds, the window closes
  // anyway, so a broken page never traps the user.
  std::optional<Clock::time_point> last_close_request;
  ShellEvents events;
  events.started = [&]() -> bool {
    fit_window(*shell);
    if (!data_folder || !cache_folder) return false;
    std::error_code ec;
    std::filesystem::create_directories(*data_folder, ec);
    if (ec) return false;
    return true;
  };
  events.page_ready = [&] {
    if (test_hook) print_line({{"event", "ready"}});
  };
  events.close_requested = [&] {
    const auto now = Clock::now();
    if (last_close_request && now - *last_close_request < std::chrono::seconds(3)) {
      shell->request_exit();
      return;
    }
    last_close_request = now;
    shell->evaluate(
        "if (typeof window.RoveDialogs?.requestClose !== 'function') return false;"
        "window.RoveDialogs.requestClose(); return true;",
        [&](bool ok, std::string answered) {
          if (!ok || answered != "true") shell->request_exit();
        });
  };
  events.command = [&](const std::string& command, const std::string&) -> CommandResult {
    if (command == "desktop_close") {
      shell->request_exit();
      return CommandResult::success("null");
    }
    return CommandResult::failure("未対応のコマンドです：" + command);
  };
  events.document = [](const std::string& path) { return load_document(path); };

  if (test_hook) start_test_hook(*shell);
  const int status = shell->run(options, std::move(events));
  if (status != 0) std::cerr << kStartFailure << std::endl;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "serve") return run_serve(argc, argv);
  bool test_hook = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--test-hook") {
      test_hook = true;
    } else if (arg == "--version") {
      std::cout << kProductName << " " << kVersion << std::endl;
      return 0;
    } else {
      std::cerr << "zelvo: unknown option " << arg << "\nusage: zelvo [--test-hook] [--version]"
                << std::endl;
      return 2;
    }
  }
  return run_desktop(test_hook);
}
