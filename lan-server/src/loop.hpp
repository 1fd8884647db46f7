// The server thread: its state, its loop with the time limits, and the answer to one request.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "http.hpp"
#include "zelvo/documents/documents.hpp"
#include "zelvo/engine/service.hpp"
#include "zelvo/lan/server.hpp"

namespace zelvo::lan {

// The checks made on the HTTP layer's I/O thread as soon as a request's head has arrived: Host
// and Origin, the routes, the documents, and the token and client id of engine requests. Only
// engine requests that pass them have their body read and go on to the server thread.
struct Gate {
  Gate(std::string host, std::string token, const documents::DocumentMap& documents,
       std::shared_ptr<const Texts> texts);

  std::optional<http::Response> screen(const http::Request& head);

  // A copy of the server thread's active client, for refusing other phones before their body.
  void set_active_client(std::optional<std::string> client);
  bool other_client_active(const std::string& client);

  const std::string host;    // "ADDRESS:PORT", what the Host header must say
  const std::string origin;  // "http://ADDRESS:PORT"
  const std::string token;
  const documents::DocumentMap& documents;
  const std::string marked_index;  // "index.html" as text, with the remote marker inserted
  const std::shared_ptr<const Texts> texts;

  http::Response refusal(Text text) const;  // an Engine reply record with the failure

 private:
  std::mutex mutex_;
  std::optional<std::string> active_client_;
};

struct LanServer::Loop {
  using Clock = std::chrono::steady_clock;

  Loop(std::unique_ptr<http::Server> listener, std::shared_ptr<Gate> gate,
       nlohmann::json registration, std::filesystem::path fallback_config, const Options& options,
       std::shared_ptr<std::atomic<bool>> stop);

  // Serves until the stop flag is set or the lifetime has run out; then stops the phone's engine
  // and closes the listener.
  void run();

  http::Response engine_request(const http::Request& request);
  engine::EngineReply dispatch(const std::string& action, const nlohmann::json& payload,
                               const std::string& client);
  engine::EngineReply poll(const nlohmann::json& payload);
  void set_active_client(std::optional<std::string> client);

  std::unique_ptr<http::Server> listener;
  const std::shared_ptr<Gate> gate;
  const nlohmann::json registration;
  const Options options;
  const std::shared_ptr<std::atomic<bool>> stop;

  engine::EngineService service;
  engine::EngineSlot slot;
  Clock::time_point started;
  Clock::time_point last_activity;
  std::optional<Clock::time_point> analysis_started;
  std::optional<std::string> active_client;
  // Events taken from the engine but not yet sent: a poll answer carries at most about
  // kMaxPollEventBytes of them, the rest goes out with the next polls (in order).
  std::deque<nlohmann::json> unsent_events;
  nlohmann::json last_poll;  // the engine's last poll result, its events left out
};

}  // namespace zelvo::lan
