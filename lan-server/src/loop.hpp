// The server thread: its state, its loop with the time limits, and the answer to one request.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "documents.hpp"
#include "http.hpp"
#include "zelvo/engine/service.hpp"
#include "zelvo/lan/server.hpp"

namespace zelvo::lan {

struct LanServer::Loop {
  using Clock = std::chrono::steady_clock;

  Loop(std::unique_ptr<http::Server> listener, std::string host, std::string token,
       nlohmann::json registration, std::filesystem::path fallback_config, const Options& options,
       const DocumentCopy& documents, std::shared_ptr<std::atomic<bool>> stop);

  // Serves until the stop flag is set or the lifetime has run out; then stops the phone's engine
  // and closes the listener.
  void run();

  http::Response answer(const http::Request& request);
  http::Response engine_request(const http::Request& request);
  engine::EngineReply dispatch(const std::string& action, const nlohmann::json& payload,
                               const std::string& client);

  std::unique_ptr<http::Server> listener;
  const std::string host;    // "ADDRESS:PORT", what the Host header must say
  const std::string origin;  // "http://ADDRESS:PORT"
  const std::string token;
  const nlohmann::json registration;
  const Options options;
  const DocumentCopy& documents;
  const std::shared_ptr<std::atomic<bool>> stop;

  engine::EngineService service;
  engine::EngineSlot slot;
  Clock::time_point started;
  Clock::time_point last_activity;
  std::optional<Clock::time_point> analysis_started;
  std::optional<std::string> active_client;
};

}  // namespace zelvo::lan
