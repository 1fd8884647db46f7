// Shared helpers of the engine service tests: temporary folders, the test engine's path, payloads
// and polling until a condition holds.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "texts.h"
#include "zelvo/engine/service.hpp"

namespace zelvo::engine::testing {

namespace fs = std::filesystem;
using nlohmann::json;

struct TempDir {
  fs::path path;
  TempDir() {
    std::random_device rd;
    path = fs::temp_directory_path() / ("zelvo-engine-test-" + std::to_string(rd()));
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path write(const std::string& name, std::string_view text) const {
    fs::path p = path / name;
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string test_engine() {
#ifdef ZELVO_TEST_ENGINE_PATH
  if (fs::exists(ZELVO_TEST_ENGINE_PATH)) return ZELVO_TEST_ENGINE_PATH;
#endif
  const char* env = std::getenv("ZELVO_TEST_ENGINE");
  return env ? env : "";
}

// A registration that starts the test engine with the given misbehaviour options.
inline json engine_payload(const TempDir& dir, const std::string& mode = "") {
  fs::path model = dir.path / "model.bin.gz";
  if (!fs::exists(model)) dir.write("model.bin.gz", "not really a model");
  fs::path config = dir.path / "engine.cfg";
  if (!fs::exists(config)) dir.write("engine.cfg", "maxVisits = 10\n");
  json p = {{"exe", test_engine()}, {"model", model.string()}, {"config", config.string()}};
  if (!mode.empty()) p["extraArgs"] = {"-test-mode", mode};
  return p;
}

// Service options with the texts the host hands the service, so that the tests check what users
// see.
inline EngineService::Options user_texts(EngineService::Options options = {}) {
  options.texts = host::engine_texts();
  return options;
}

inline std::string say(const Failure& failure) {
  return host::engine_texts()->say(failure.text, failure.detail);
}

template <class Pred>
// Timeouts are generous: the suites also run under sanitizers on a loaded machine.
bool eventually(Pred pred, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pred();
}

// Polls until `done(all events so far)` holds; returns every event seen.
inline std::vector<json> poll_until(const EngineService& s, EngineSlot& slot,
                                    const std::function<bool(const std::vector<json>&)>& done,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  std::vector<json> events;
  eventually(
      [&] {
        EngineReply r = s.call(slot, "poll", json::object());
        EXPECT_TRUE(r.ok) << r.error;
        if (r.ok) {
          for (auto& e : r.value["events"]) events.push_back(e);
        }
        return done(events);
      },
      timeout);
  return events;
}

inline bool has_gtp(const std::vector<json>& events, const std::string& line) {
  for (auto& e : events) {
    if (e["type"] == "gtp" && e["line"] == line) return true;
  }
  return false;
}

inline std::vector<std::string> gtp_lines(const std::vector<json>& events) {
  std::vector<std::string> out;
  for (auto& e : events) {
    if (e["type"] == "gtp") out.push_back(e["line"]);
  }
  return out;
}

}  // namespace zelvo::engine::testing
