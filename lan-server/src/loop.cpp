/*
 * Answers a phone's engine requests in two stages on two threads. Gate::screen sees the head on
 * the HTTP layer's I/O thread and serves documents or refuses there; what it lets through,
 * Loop::run takes from the listener, engine_request parses and dispatch turns into an engine call.
 * A successful start reserves the server for one client id until stop or idleness frees it. That
 * id is held twice, in the Loop and under the Gate's mutex, so it is changed through
 * Loop::set_active_client alone.
 */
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
  // Engine text may hold invalid UTF-8, on which dump would throw by default; replace puts U+FFFD
  // there and the answer still goes out.
  return {reply.ok ? 200 : 400, "application/json; charset=utf-8",
          record.dump(-1, ' ', false, json::error_handler_t::replace)};
}

http::Response error_record(std::string_view message) {
  return reply_record(engine::EngineReply::failure(std::string(message)));
}

// The result refers into the request, or to a static empty string when the header is absent. An
// absent id thus has length 0 and fails the length check in screen.
const std::string& client_of(const http::Request& request) {
  static const std::string none;
  const std::string* client = request.header("X-Rove-Client");
  return client ? *client : none;
}

std::string marked_index_of(const documents::DocumentMap& documents) {
  const auto index = documents.find("index.html");
  return index == documents.end() ? std::string()
                                  : insert_remote_marker(to_valid_utf8(index->second));
}

}  // namespace

Gate::Gate(std::string host_, std::string token_, const documents::DocumentMap& documents_,
           std::shared_ptr<const Texts> texts_)
    : host(std::move(host_)),
      origin("http://" + host),
      token(std::move(token_)),
      documents(documents_),
      marked_index(marked_index_of(documents)),
      texts(std::move(texts_)) {}

http::Response Gate::refusal(Text text) const {
  return error_record(texts->say(text));
}

void Gate::set_active_client(std::optional<std::string> client) {
  std::lock_guard lock(mutex_);
  active_client_ = std::move(client);
}

bool Gate::other_client_active(const std::string& client) {
  std::lock_guard lock(mutex_);
  return active_client_ && *active_client_ != client;
}

std::optional<http::Response> Gate::screen(const http::Request& request) {
  // The Host check keeps pages of other sites (DNS rebinding) away; the Origin check keeps their
  // scripts from posting to us.
  const std::string* host_header = request.header("Host");
  // header() gives the first match only, so a repeated header is refused rather than half checked.
  // An absent Host compares as empty and fails too.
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
  if (path == "/api/engine" && request.method == "POST") {
    const std::string* sent_token = request.header("X-Rove-Token");
    // The token comes before the client checks, so a caller without it gets the same 403 whether
    // or not a phone is connected.
    if (!sent_token || !constant_time_equal(*sent_token, token)) return text(403, "Forbidden");
    const std::string& client = client_of(request);
    if (client.size() < kMinClientId || client.size() > kMaxClientId) {
      return refusal(Text::bad_client_id);
    }
    if (other_client_active(client)) return refusal(Text::other_client);
    if (request.body_too_large) {
      auto refused = refusal(Text::too_large);
      refused.close = true;  // the body is not read
      return refused;
    }
    return std::nullopt;  // the body is read, then the server thread answers
  }
  if (request.method != "GET") return text(405, "");

  // Documents are looked up by exact key without leading slashes, so "/js/app.js?v=2" looks for
  // "js/app.js". No file system path is formed.
  std::string_view name = path == "/" ? std::string_view("index.html") : path;
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  const auto document = documents.find(name);
  if (document == documents.end()) return text(404, "Not found");
  const std::string* body = name == "index.html" ? &marked_index : &document->second;
  http::Response found{200, std::string(content_type_of(name)), {}};
  // The answer carries just a pointer, so the text must stay in place while the listener runs:
  // marked_index lives in the Gate, which the screen callback shares, the others in the document
  // map.
  found.shared_body = body;
  return found;
}

LanServer::Loop::Loop(std::unique_ptr<http::Server> listener_, std::shared_ptr<Gate> gate_,
                      nlohmann::json registration_, std::filesystem::path fallback_config,
                      const Options& options_, std::shared_ptr<std::atomic<bool>> stop_)
    : listener(std::move(listener_)),
      gate(std::move(gate_)),
      registration(std::move(registration_)),
      options(options_),
      stop(std::move(stop_)),
      service(engine::EngineService::Options{
          nullptr, nullptr, options.engine_texts ? options.engine_texts : engine::english_texts(),
          options.engine_logs}),
      slot(std::move(fallback_config)),
      started(Clock::now()),
      last_activity(started) {}

void LanServer::Loop::run() {
  while (!stop->load()) {
    const auto now = Clock::now();
    if (std::chrono::duration_cast<std::chrono::seconds>(now - started) > options.lifetime) break;
    if (analysis_started && now - *analysis_started > options.watchdog_limit) {
      // This goes to the engine directly, past the phone checks in dispatch. The reset afterwards
      // makes it one stop per analysis instead of one per round.
      service.call(slot, "send", json{{"commands", json::array({"999999999 stop"})}});
      analysis_started.reset();
    }
    if (active_client && now - last_activity > options.idle_limit) {
      unsent_events.clear();
      service.call(slot, "stop", json::object());
      set_active_client(std::nullopt);
    }
    auto request = listener->receive(options.receive_wait);
    if (!request) continue;
    listener->respond(*request, engine_request(*request));
  }
  service.shutdown(slot);
  // Closing the listener here, not in the destructor, means it is gone before the thread reports
  // that it no longer runs.
  listener.reset();
}

void LanServer::Loop::set_active_client(std::optional<std::string> client) {
  active_client = client;
  gate->set_active_client(std::move(client));
}

// An engine request that passed the gate (token and client id), with its whole body.
http::Response LanServer::Loop::engine_request(const http::Request& request) {
  const std::string& client = client_of(request);
  // screen asked this before the body came, and the answer may have changed: if A and B both pass
  // while no phone is active, A's start makes A active and B is refused here.
  if (active_client && client != *active_client) return gate->refusal(Text::other_client);
  if (request.body_too_large) {
    auto refused = gate->refusal(Text::too_large);
    refused.close = true;
    return refused;
  }
  if (json_nesting_exceeds(request.body, kMaxJsonDepth)) return gate->refusal(Text::too_deep);

  json body;
  try {
    body = json::parse(request.body);
  } catch (const json::exception& e) {
    return error_record(e.what());
  }
  std::string action;
  json payload;
  // A body that is no object, or an action that is no string, leaves action empty, which dispatch
  // answers with not_from_phone; an absent payload stays null.
  if (body.is_object()) {
    if (const auto it = body.find("action"); it != body.end() && it->is_string()) {
      action = it->get<std::string>();
    }
    if (const auto it = body.find("payload"); it != body.end()) payload = *it;
  }
  const auto reply = dispatch(action, payload, client);
  // Taken after dispatch, so that a slow engine call does not count as idle time. Requests refused
  // above leave it alone.
  last_activity = Clock::now();
  return reply_record(reply);
}

engine::EngineReply LanServer::Loop::dispatch(const std::string& action, const json& payload,
                                              const std::string& client) {
  using engine::EngineReply;
  if (action == "poll") return poll(payload);
  if (action == "stop") {
    unsent_events.clear();
    auto reply = service.call(slot, "stop", payload);
    set_active_client(std::nullopt);
    return reply;
  }
  if (action == "send") {
    // This must precede analysis_change, which reads the commands without checking their types.
    if (const auto failure = check_phone_commands(payload)) {
      return EngineReply::failure(gate->texts->say(*failure));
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
    if (active_client) return EngineReply::failure(gate->texts->say(Text::already_connected));
    unsent_events.clear();
    // The engine starts with the registration given to the server; the phone's payload is not
    // used. After a failed start no client is active, so any phone may try again.
    auto reply = service.call(slot, "start", registration);
    if (reply.ok) set_active_client(client);
    return reply;
  }
  return EngineReply::failure(gate->texts->say(Text::not_from_phone));
}

// The engine's events go out in answers of bounded size: a flood of long lines (up to 512 of up
// to 4 MiB each in one engine poll) would otherwise make one answer too large for a phone. New
// events are taken from the engine only once the earlier ones are all sent; until then the
// answer says the engine runs, so that the phone keeps polling for the rest.
engine::EngineReply LanServer::Loop::poll(const json& payload) {
  if (unsent_events.empty()) {
    auto reply = service.call(slot, "poll", payload);
    if (!reply.ok || !reply.value.is_object()) return reply;
    auto events = reply.value.find("events");
    if (events != reply.value.end() && events->is_array()) {
      for (auto& event : *events) unsent_events.push_back(std::move(event));
      reply.value.erase(events);
    }
    last_poll = std::move(reply.value);
  }
  json events = json::array();
  std::size_t bytes = 0;
  while (!unsent_events.empty()) {
    const json& event = unsent_events.front();
    std::size_t size = 64;
    if (const auto line = event.find("line"); line != event.end() && line->is_string()) {
      size += line->get_ref<const std::string&>().size();
    }
    // The first event goes out whatever its size, or a line over the limit would block the queue
    // for good. With lines of 600000 bytes, the first makes 600064, the second would make 1200128,
    // over 1048576, and waits for the next poll.
    if (!events.empty() && bytes + size > kMaxPollEventBytes) break;
    bytes += size;
    events.push_back(std::move(unsent_events.front()));
    unsent_events.pop_front();
  }
  // Copied, because the polls that send the rest start from the same result; the one that empties
  // the queue leaves the engine's own "running" value in place.
  json result = last_poll;
  result["events"] = std::move(events);
  if (!unsent_events.empty()) result["running"] = true;
  return engine::EngineReply::success(std::move(result));
}

}  // namespace zelvo::lan
