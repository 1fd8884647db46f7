// A LAN server on 127.0.0.1 (any free port) with the test engine as the phone's engine, and
// helpers to send raw HTTP requests to it.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "http_client.hpp"
#include "readers.hpp"
#include "texts.h"
#include "zelvo/lan/server.hpp"

namespace zelvo::lan::testing {

namespace fs = std::filesystem;
using nlohmann::json;

inline std::string test_engine() {
  if (fs::exists(ZELVO_TEST_ENGINE_PATH)) return ZELVO_TEST_ENGINE_PATH;
  const char* env = std::getenv("ZELVO_TEST_ENGINE");
  return env ? env : "";
}

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string say(Text text) {
  return host::lan_texts()->say(text);
}

// The start of a GET head that never ends.
inline std::string half_request(const std::string& host) {
  return "GET /app.js HTTP/1.1\r\nHost: " + host + "\r\nUser-Agent: sl";
}

// Sockets for many clients plus the server's side of them, in this one process.
inline void allow_descriptors(rlim_t wanted) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

inline const std::string kClientA = "client-a-0123456789abcdef";
inline const std::string kClientB = "client-b-0123456789abcdef";

class LanServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("zelvo-lan-test-" + std::to_string(rd()));
    fs::create_directories(dir_);
    std::ofstream(dir_ / "model.bin.gz") << "not really a model";
    std::ofstream(dir_ / "engine.cfg") << "maxVisits = 10\n";
    registration_ = {{"exe", test_engine()},
                     {"model", (dir_ / "model.bin.gz").string()},
                     {"config", (dir_ / "engine.cfg").string()}};
  }

  void TearDown() override {
    if (server_) server_->stop();
    // The stop stopped the phone's engine and joined its reader threads.
    EXPECT_EQ(engine::detail::live_readers(), 0u);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // The server speaks with the host's texts, so that the tests check what a phone sees.
  void start(LanServer::Options options = {}) {
    options.port = 0;
    options.texts = host::lan_texts();
    options.engine_texts = host::engine_texts();
    auto started = LanServer::start("127.0.0.1", registration_, dir_ / "fallback.cfg", options);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<LanServer>>(started))
        << std::get<std::string>(started);
    server_ = std::move(std::get<std::unique_ptr<LanServer>>(started));
    const std::string& url = server_->share_url();
    const auto colon = url.find(':', 7);
    port_ = static_cast<std::uint16_t>(std::stoi(url.substr(colon + 1)));
    host_ = "127.0.0.1:" + std::to_string(port_);
    token_ = url.substr(url.find("#token=") + 7);
  }

  // Sends one request on a fresh connection. `headers` are whole lines ("Name: value\r\n");
  // the Host line is added unless `with_host` is false.
  HttpResponse request(const std::string& method, const std::string& target,
                       const std::string& headers = "", const std::string& body = "",
                       bool with_host = true) {
    HttpConnection c("127.0.0.1", port_);
    EXPECT_TRUE(c.connected());
    c.send_raw(build(method, target, headers, body, with_host));
    auto r = c.read_response();
    EXPECT_TRUE(r) << method << " " << target;
    return r.value_or(HttpResponse{});
  }

  std::string build(const std::string& method, const std::string& target,
                    const std::string& headers, const std::string& body, bool with_host = true) {
    std::string raw = method + " " + target + " HTTP/1.1\r\n";
    if (with_host) raw += "Host: " + host_ + "\r\n";
    raw += headers;
    if (!body.empty()) raw += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return raw + "\r\n" + body;
  }

  std::string engine_headers(const std::string& client) const {
    return "X-Rove-Token: " + token_ + "\r\nX-Rove-Client: " + client +
           "\r\nContent-Type: application/json\r\n";
  }

  // One Engine request; the reply record, with its status checked against its "ok".
  json engine(const std::string& client, const std::string& action, const json& payload = {}) {
    const auto r = request("POST", "/api/engine", engine_headers(client),
                           json{{"action", action}, {"payload", payload}}.dump());
    auto record = json::parse(r.body, nullptr, false);
    EXPECT_TRUE(record.is_object()) << r.status << " " << r.body;
    if (record.is_object()) {
      EXPECT_EQ(r.status, record.value("ok", false) ? 200 : 400) << r.body;
    }
    return record;
  }

  // Polls as `client` until a GTP line at index `from` or later of everything polled so far
  // starts with `prefix`; false after `timeout`.
  bool poll_for_line(const std::string& client, const std::string& prefix,
                     std::chrono::milliseconds timeout = std::chrono::seconds(10),
                     std::size_t from = 0) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (std::size_t i = from; i < lines_.size(); ++i) {
        if (lines_[i].rfind(prefix, 0) == 0) return true;
      }
      if (std::chrono::steady_clock::now() >= end) return false;
      const auto reply = engine(client, "poll");
      if (!reply.value("ok", false)) return false;
      for (const auto& event : reply["result"]["events"]) {
        if (event.value("type", "") == "gtp") lines_.push_back(event.value("line", ""));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::vector<std::string> lines_;  // every GTP line polled so far
  fs::path dir_;
  json registration_;
  std::unique_ptr<LanServer> server_;
  std::uint16_t port_ = 0;
  std::string host_;
  std::string token_;
};

}  // namespace zelvo::lan::testing
