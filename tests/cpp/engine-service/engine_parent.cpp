// A program that starts an engine and is then killed by the test: engine_parent FAKE_ENGINE DIR.
// The engine is started from a thread that ends before the engine's pid is printed, as a worker
// of a thread pool would; the program then waits to be killed.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "zelvo/engine/service.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string dir = argv[2];
  zelvo::engine::EngineService service;
  zelvo::engine::EngineSlot slot(dir + "/engine.cfg");
  nlohmann::json payload = {{"exe", argv[1]},
                            {"model", dir + "/model.bin.gz"},
                            {"config", dir + "/engine.cfg"},
                            {"extraArgs", {"-fake", "stuck"}}};
  bool started = false;
  std::thread([&] { started = service.call(slot, "start", payload).ok; }).join();
  if (!started) return 3;
  for (int i = 0; i < 3000; ++i) {
    auto reply = service.call(slot, "poll", nlohmann::json::object());
    for (const auto& e : reply.value["events"]) {
      if (e["type"] == "gtp" && e["line"].get<std::string>().starts_with("pid ")) {
        std::printf("%s\n", e["line"].get<std::string>().substr(4).c_str());
        std::fflush(stdout);
        for (;;) ::pause();
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 4;
}
