// Engine service benchmark (not a test). Prints:
//  1. throughput: lines per second from the test engine's stdout to poll replies, for 200-byte
//     lines, with three polling styles: one poll every 50 ms (bounded by design at 512 events per
//     poll, i.e. 10,240 lines/s), draining every 50 ms (poll again while a poll comes back full),
//     and polling back to back;
//  2. latency: time from the engine writing a line (its CLOCK_MONOTONIC stamp in the line) to the
//     line being in the slot's queue (the reader's enqueue time), median / 99th percentile / max.
// Usage: bench_engine_service [lines=200000] [stamps=2000]
// The test engine is found at its build path, or through ZELVO_TEST_ENGINE.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "event_queue.hpp"
#include "readers.hpp"
#include "zelvo/engine/launch_config.hpp"
#include "zelvo/engine/process.hpp"
#include "zelvo/engine/service.hpp"

using namespace zelvo::engine;
using nlohmann::json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

std::string engine_path() {
  if (const char* env = std::getenv("ZELVO_TEST_ENGINE")) return env;
#ifdef ZELVO_TEST_ENGINE_PATH
  return ZELVO_TEST_ENGINE_PATH;
#else
  return "";
#endif
}

enum class Style { every_50ms, drain_every_50ms, back_to_back };

double throughput(const fs::path& dir, long lines, Style style) {
  EngineService service;
  EngineSlot slot(dir / "bench.cfg");
  json payload = {{"exe", engine_path()},
                  {"model", (dir / "bench.cfg").string()},
                  {"extraArgs", {"-test-mode", "stdout-flood=" + std::to_string(lines)}}};
  auto t0 = Clock::now();
  EngineReply r = service.call(slot, "start", payload);
  if (!r.ok) {
    std::fprintf(stderr, "start failed: %s\n", r.error.c_str());
    std::exit(1);
  }
  long got = 0;
  auto next = Clock::now();
  while (got < lines) {
    if (style != Style::back_to_back) {
      next += std::chrono::milliseconds(50);
      std::this_thread::sleep_until(next);
    }
    for (;;) {
      EngineReply p = service.call(slot, "poll", json::object());
      std::size_t n = 0;
      for (auto& e : p.value["events"]) {
        ++n;
        got += e["type"] == "gtp";
      }
      if (style != Style::drain_every_50ms || n < 512 || got >= lines) break;
    }
  }
  double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  service.shutdown(slot);
  return static_cast<double>(lines) / seconds;
}

void latency(long stamps) {
  auto launcher = posix_launcher();
  auto spawned = launcher->spawn(
      {engine_path(),
       {"gtp", "-test-mode", "stamp=" + std::to_string(stamps) + ",stamp-interval-us=1000"},
       fs::current_path()});
  if (auto* e = std::get_if<std::string>(&spawned)) {
    std::fprintf(stderr, "spawn failed: %s\n", e->c_str());
    std::exit(1);
  }
  auto child = std::move(std::get<std::unique_ptr<ChildProcess>>(spawned));
  auto output = std::make_unique<detail::EngineOutput>(child->take_stdout(), child->take_stderr(),
                                                       english_texts());

  std::vector<double> micros;
  while (static_cast<long>(micros.size()) < stamps) {
    for (auto& q : output->take(512)) {
      if (q.event.type != EngineEvent::Type::gtp || !q.event.text.starts_with("stamp ")) continue;
      long long written_ns = std::atoll(q.event.text.c_str() + 6);
      long long queued_ns =
          std::chrono::duration_cast<std::chrono::nanoseconds>(q.queued_at.time_since_epoch())
              .count();
      micros.push_back(static_cast<double>(queued_ns - written_ns) / 1000.0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  child->terminate();
  child->wait();
  output.reset();
  std::sort(micros.begin(), micros.end());
  std::printf(
      "latency engine write -> queue (%ld lines): median %.1f us, p99 %.1f us, max %.1f us\n",
      stamps, micros[micros.size() / 2], micros[micros.size() * 99 / 100], micros.back());
}

}  // namespace

int main(int argc, char** argv) {
  long lines = argc > 1 ? std::atol(argv[1]) : 200000;
  long stamps = argc > 2 ? std::atol(argv[2]) : 2000;
  if (engine_path().empty() || !fs::exists(engine_path())) {
    std::fprintf(stderr, "test engine not found; set ZELVO_TEST_ENGINE\n");
    return 1;
  }
  fs::path dir = fs::temp_directory_path() / "zelvo-engine-bench";
  fs::create_directories(dir);
  std::ofstream(dir / "bench.cfg") << "maxVisits = 1\n";

  std::printf("throughput, 200-byte lines, %ld lines:\n", lines);
  std::printf("  drain every 50 ms : %10.0f lines/s\n",
              throughput(dir, lines, Style::drain_every_50ms));
  std::printf("  back-to-back polls: %10.0f lines/s\n",
              throughput(dir, lines, Style::back_to_back));
  long capped = std::min(lines, 20000L);
  std::printf("  one poll per 50 ms: %10.0f lines/s (%ld lines; at most 512 per poll)\n",
              throughput(dir, capped, Style::every_50ms), capped);
  latency(stamps);
  fs::remove_all(dir);
  return 0;
}
