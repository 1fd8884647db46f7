#include "loop.hpp"

#include "rules.hpp"

namespace zelvo::lan {

namespace {

using nlohmann::json;

http::Response text(int status, std::string body) {
  return {status, "text/plain", std::move(body)};
}

http::Response reply_record(const engine::EngineReply& reply) {
  json record = reply.ok ? json{{"ok", true}, {"result", reply.value}}
                         : json{{"error", reply.error}, {"ok", false}};
  return {reply.ok ? 200 : 400, "application/json; charset=utf-8",
          record.dump(-1, ' ', false, json::error_handler_t::replace)};
}

http::Response error_record(std::string_view message) {
  return reply_record(engine::EngineReply::failure(std::string(message)));
}

}  // namespace

LanServer::Loop::Loop(std::unique_ptr<http::Server> listener_, std::string host_,
                      std::string token_, nlohmann::json registration_,
                      std::filesystem::path fallback_config, const Options& options_,
                      const DocumentCopy& documents_, std::shared_ptr<std::atomic<bool>> stop_)
    : listener(std::move(listener_)),
      host(std::move(host_)),
      origin("http://" + host),
      token(std::move(token_)),
      registration(std::move(registration_)),
      options(options_),
      documents(documents_),
      stop(std::move(stop_)),
      slot(std::move(fallback_config)),
      started(Clock::now()),
      last_activity(started) {}

void LanServer::Loop::run() {
  while (!stop->load()) {
    const auto now = Clock::now();
    if (std::chrono::duration_cast<std::chrono::seconds>(now - started) > options.lifetime) break;
    if (analysis_started && now - *analysis_started > options.watchdog_limit) {
      service.call(slot, "send", json{{"commands", json::array({"999999999 stop"})}});
      analysis_started.reset();
    }
    if (active_client && now - last_activity > options.idle_limit) {
      service.call(slot, "stop", json::object());
      active_client.reset();
    }
    auto request = listener->receive(options.receive_wait);
    if (!request) continue;
    listener->respond(*request, answer(*request));
  }
  service.shutdown(slot);
  listener.reset();
}

http::Response LanServer::Loop::answer(const http::Request& request) {
  // The Host check keeps pages of other sites (DNS rebinding) away; the Origin check keeps their
  // scripts from posting to us.
  const std::string* host_header = request.header("Host");
  if (request.header_count("Host") > 1 || (host_header ? *host_header : std::string()) != host) {
    return text(403, "Forbidden");
  }
  const std::string* origin_header = request.header("Origin");
  if (request.header_count("Origin") > 1 ||
      (origin_header && !origin_header->empty() && *origin_header != origin)) {
    return text(403, "Forbidden");
  }
  const std::string_view target = request.target;
  const std::string_view path = target.substr(0, target.find('?'));
  if (path == "/api/engine" && request.method == "POST") return engine_request(request);
  if (request.method != "GET") return text(405, "");

  std::string_view name = path == "/" ? std::string_view("index.html") : path;
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  const std::string* body = documents.find(name);
  if (!body) return text(404, "Not found");
  if (name == "index.html") body = &documents.marked_index;
  return {200, std::string(content_type_of(name)), *body};
}

http::Response LanServer::Loop::engine_request(const http::Request& request) {
  const std::string* sent_token = request.header("X-Rove-Token");
  if (!sent_token || !constant_time_equal(*sent_token, token)) return text(403, "Forbidden");
  const std::string* client_header = request.header("X-Rove-Client");
  const std::string client = client_header ? *client_header : std::string();
  if (client.size() < kMinClientId || client.size() > kMaxClientId) {
    return error_record(kBadClientId);
  }
  if (active_client && client != *active_client) return error_record(kOtherClient);
  if (request.body_too_large) return error_record(kTooLarge);

  json body;
  try {
    body = json::parse(request.body);
  } catch (const json::exception& e) {
    return error_record(e.what());
  }
  std::string action;
  json payload;
  if (body.is_object()) {
    if (const auto it = body.find("action"); it != body.end() && it->is_string()) {
      action = it->get<std::string>();
    }
    if (const auto it = body.find("payload"); it != body.end()) payload = *it;
  }
  const auto reply = dispatch(action, payload, client);
  last_activity = Clock::now();
  return reply_record(reply);
}

engine::EngineReply LanServer::Loop::dispatch(const std::string& action, const json& payload,
                                              const std::string& client) {
  using engine::EngineReply;
  if (action == "poll") return service.call(slot, "poll", payload);
  if (action == "stop") {
    auto reply = service.call(slot, "stop", payload);
    active_client.reset();
    return reply;
  }
  if (action == "send") {
    if (const auto failure = check_phone_commands(payload)) {
      return EngineReply::failure(std::string(*failure));
    }
    switch (analysis_change(payload)) {
      case AnalysisChange::started:
        analysis_started = Clock::now();
        break;
      case AnalysisChange::stopped:
        analysis_started.reset();
        break;
      case AnalysisChange::none:
        break;
    }
    return service.call(slot, "send", payload);
  }
  if (action == "start") {
    if (active_client) return EngineReply::failure(std::string(kAlreadyConnected));
    auto reply = service.call(slot, "start", registration);
    if (reply.ok) active_client = client;
    return reply;
  }
  return EngineReply::failure(std::string(kNotFromPhone));
}

}  // namespace zelvo::lan
