// zelvo serve --ip ADDR --exe PATH --model PATH [--config PATH] [--workdir DIR] [--arg ARG]...
//
// Prepares the data folder as the desktop start-up does (the fallback configuration file is
// written when absent), starts the LAN access server with that engine registration, prints the
// share URL on standard output and serves until SIGINT or SIGTERM, or until the server's lifetime
// has run out.
#include "serve_main.h"

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <thread>
#include <variant>

#include <nlohmann/json.hpp>

#include "data_folder.h"
#include "texts.h"
#include "zelvo/engine/launch_config.hpp"
#include "zelvo/engine/service.hpp"
#include "zelvo/lan/server.hpp"

namespace zelvo::host {

namespace {

volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void on_stop_signal(int signal) {
  g_stop_signal = signal;
}

constexpr const char* kUsage =
    "usage: zelvo serve --ip ADDR --exe PATH --model PATH [--config PATH] [--workdir DIR] "
    "[--arg ARG]...";

int usage_error(const std::string& message) {
  std::cerr << "zelvo serve: " << message << "\n" << kUsage << std::endl;
  return 2;
}

}  // namespace

int run_serve(int argc, char** argv) {
  std::string ip;
  nlohmann::json registration = nlohmann::json::object();
  nlohmann::json extra_args = nlohmann::json::array();
  for (int i = 2; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << kUsage << std::endl;
      return 0;
    }
    if (option != "--ip" && option != "--exe" && option != "--model" && option != "--config" &&
        option != "--workdir" && option != "--arg") {
      return usage_error("unknown option " + option);
    }
    if (i + 1 >= argc) return usage_error(option + " needs a value");
    const std::string value = argv[++i];
    if (option == "--ip") {
      ip = value;
    } else if (option == "--arg") {
      extra_args.push_back(value);
    } else {
      registration[option.substr(2)] = value;
    }
  }
  if (!registration.contains("exe") || !registration.contains("model")) {
    return usage_error("--exe and --model are required");
  }
  if (!extra_args.empty()) registration["extraArgs"] = extra_args;

  const auto folder = app_data_folder();
  if (!folder) {
    std::cerr << "zelvo serve: no data folder (set HOME or XDG_CONFIG_HOME)" << std::endl;
    return 1;
  }
  const auto fallback = engine::ensure_fallback_config(*folder);
  if (const auto* message = std::get_if<std::string>(&fallback)) {
    std::cerr << "zelvo serve: " << *message << std::endl;
    return 1;
  }
  const auto& fallback_path = std::get<std::filesystem::path>(fallback);

  // The engine starts only when a phone connects: check the registration now, so that a wrong
  // path is reported here rather than on the phone.
  const auto plan = engine::resolve_launch(registration, fallback_path);
  if (const auto* failure = std::get_if<engine::Failure>(&plan)) {
    std::cerr << "zelvo serve: " << engine_texts()->say(failure->text, failure->detail)
              << std::endl;
    return 1;
  }

  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  lan::LanServer::Options options;
  options.texts = lan_texts();
  options.engine_texts = engine_texts();
  options.engine_logs = engine_log_folder();
  auto started = lan::LanServer::start(ip, registration, fallback_path, options);
  if (const auto* message = std::get_if<std::string>(&started)) {
    std::cerr << "zelvo serve: " << *message << std::endl;
    return 1;
  }
  auto server = std::move(std::get<std::unique_ptr<lan::LanServer>>(started));
  std::cout << server->share_url() << std::endl;
  std::cerr << "zelvo serve: open the URL above on the phone; Ctrl+C stops sharing" << std::endl;

  while (g_stop_signal == 0 && server->running()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  server->stop();
  std::cerr << "zelvo serve: stopped" << std::endl;
  return 0;
}

}  // namespace zelvo::host
