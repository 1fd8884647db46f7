/*
 * Runs engine processes on behalf of callers who send named actions with JSON payloads.
 * EngineService::call takes the lock of the slot, refuses a broken slot and lets Impl::run pick
 * the handler, which works on the slot's State and answers with an EngineReply. A start fills the
 * State with a process and its EngineOutput, send writes lines to the process, and poll collects
 * queued events and notices the end of the process. Expected failures become replies with a text,
 * while an exception marks the slot as broken.
 */
#include "zelvo/engine/service.hpp"

#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>

#include "event_queue.hpp"
#include "readers.hpp"
#include "utf8.hpp"
#include "zelvo/engine/json_limits.hpp"
#include "zelvo/engine/launch_config.hpp"
#include "zelvo/engine/process.hpp"

namespace zelvo::engine {

using nlohmann::json;

namespace {

// How long an ended engine's exit waits for the rest of its output when another process (a child
// of the engine) still holds its output pipe open.
constexpr std::chrono::seconds kExitOutputWait{2};

constexpr std::size_t kMaxCommands = 20'001;
constexpr std::size_t kMaxSendBytes = 2'097'152;

// Gives null for a payload that is no object or lacks the key. A key whose value is JSON null
// still gives a pointer, and the pointer refers into the payload.
const json* member(const json& payload, const char* name) {
  if (!payload.is_object()) return nullptr;
  auto it = payload.find(name);
  return it == payload.end() ? nullptr : &*it;
}

bool is_ascii_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "<digits> <letter>...", with no NUL, LF or CR anywhere.
bool is_command_line(std::string_view line) {
  // The explicit length 3 is needed because the set begins with NUL, which would end a plain C
  // string at once.
  if (line.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos) return false;
  std::size_t space = line.find(' ');
  // Refuses a line with no number (" quit"), with no space ("12") or with nothing after the space
  // ("12 "), which also keeps the index space + 1 below in range.
  if (space == 0 || space == std::string_view::npos || space + 1 >= line.size()) return false;
  for (std::size_t i = 0; i < space; ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
  }
  return is_ascii_letter(line[space + 1]);
}

}  // namespace

json EngineEvent::to_json() const {
  switch (type) {
    case Type::gtp:
      return {{"type", "gtp"}, {"line", text}};
    case Type::log:
      return {{"type", "log"}, {"message", text}};
    case Type::exit:
      break;
  }
  return {{"type", "exit"}, {"message", text}};
}

std::string format_exit_status(std::uint32_t code) {
  char buf[32];
  // Codes with the top bit set are shown in hex, others in decimal: 0xC0000005 gives "exit code:
  // 0xC0000005", while 137 gives "exit code: 137".
  if (code & 0x8000'0000u) {
    std::snprintf(buf, sizeof buf, "exit code: 0x%08X", code);
  } else {
    std::snprintf(buf, sizeof buf, "exit code: %u", code);
  }
  return buf;
}

std::optional<Session> session_of(const json& payload) {
  const json* s = member(payload, "session");
  // A missing session, or one that is not a string, is no error and means analysis.
  if (!s || !s->is_string()) return Session::analysis;
  const auto& name = s->get_ref<const std::string&>();
  if (name == "black") return Session::black;
  if (name == "white") return Session::white;
  if (name == "batch") return Session::batch;
  return std::nullopt;
}

// ---- slot ----

struct EngineSlot::State {
  std::mutex lock;
  bool broken = false;  // an action ended abnormally while holding `lock`

  std::unique_ptr<ChildProcess> process;
  // The process's events and the reader threads that queue them; kept after the process has
  // ended, until every queued line is polled or the slot is stopped or restarted.
  std::unique_ptr<detail::EngineOutput> output;
  const std::filesystem::path fallback_config;
  // Null until the first successful start. Stopping does not clear it, so poll goes on reporting
  // the data of the engine started last.
  json meta = nullptr;
  // Keeps its value after the process has ended, because poll still needs it to label the lines
  // left in the queue.
  bool analysis_engine = false;  // the process reads JSON queries instead of GTP commands
  // The process has ended; its "exit" event waits until every line it printed has been polled
  // (or, when something else holds its output pipe open, until `exit_deadline`).
  std::optional<EngineEvent> pending_exit;
  std::chrono::steady_clock::time_point exit_deadline;

  explicit State(std::filesystem::path fallback) : fallback_config(std::move(fallback)) {}

  // Kills and reaps the process, then drops its events and joins its readers.
  void stop() {
    // The move empties the slot's pointer first, so the slot no longer refers to the process even
    // if a step below throws. The kill comes before wait, which would otherwise last until the
    // engine ended by itself.
    if (auto p = std::move(process)) {
      p->terminate();
      p->close_stdin();
      p->wait();
    }
    pending_exit.reset();
    output.reset();
  }
};

EngineSlot::EngineSlot(std::filesystem::path fallback_config)
    : state_(std::make_unique<State>(std::move(fallback_config))) {}

// Stops the engine even in a broken slot, where shutdown leaves it alone.
EngineSlot::~EngineSlot() {
  std::lock_guard lock(state_->lock);
  state_->stop();
}

const std::filesystem::path& EngineSlot::fallback_config() const {
  return state_->fallback_config;
}

// ---- dispatcher ----

struct EngineService::Impl {
  std::shared_ptr<ProcessLauncher> launcher;
  std::shared_ptr<const Texts> texts;
  std::filesystem::path fallback_logs;
  // Guards chooser alone, which set_file_chooser can replace while calls on other slots are
  // running. It is separate from the lock of a slot.
  mutable std::mutex chooser_mutex;
  std::shared_ptr<FileChooser> chooser;

  EngineReply fail(Text text, std::string_view detail = {}) const {
    return EngineReply::failure(texts->say(text, detail));
  }
  EngineReply fail(const Failure& failure) const { return fail(failure.text, failure.detail); }

  EngineReply run(EngineSlot::State& st, std::string_view action, const json& payload) const {
    if (action == "start") return start(st, payload);
    if (action == "send") return send(st, payload);
    if (action == "poll") return poll(st);
    if (action == "stop") {
      st.stop();
      return EngineReply::success({{"running", false}});
    }
    if (action == "pick") return pick(payload);
    return fail(Text::bad_action);
  }

  EngineReply start(EngineSlot::State& st, const json& payload) const {
    auto resolved = resolve_launch(payload, st.fallback_config);
    if (auto* failure = std::get_if<Failure>(&resolved)) return fail(*failure);
    auto& plan = std::get<LaunchPlan>(resolved);
    redirect_fallback_logs(plan, fallback_logs);

    // The old engine goes only after the new request has been resolved, so a refused payload
    // leaves it running. A failed spawn comes later and leaves the slot with no engine.
    st.stop();
    auto spawned = launcher->spawn({plan.program, plan.args, plan.workdir});
    if (auto* message = std::get_if<std::string>(&spawned)) {
      return fail(Text::cannot_start, *message);
    }
    auto child = std::move(std::get<std::unique_ptr<ChildProcess>>(spawned));
    // Start reading both pipes before the process is handed to the slot, so a slot that has a
    // process also has its output.
    st.output =
        std::make_unique<detail::EngineOutput>(child->take_stdout(), child->take_stderr(), texts);
    st.process = std::move(child);
    st.meta = plan.meta.to_json();
    st.analysis_engine = plan.meta.analysis_engine;
    return EngineReply::success({{"running", true}, {"meta", st.meta}});
  }

  EngineReply send(EngineSlot::State& st, const json& payload) const {
    // The presence of the key decides, whatever its value: with "queries" in the payload,
    // "commands" is not looked at.
    if (member(payload, "queries")) return send_queries(st, payload);
    // The flag may be left over from an engine that has ended, so it counts only while there is a
    // process. Otherwise valid commands would be answered with bad_command instead of not_started.
    if (st.process && st.analysis_engine) return fail(Text::bad_command);
    const json* commands = member(payload, "commands");
    if (!commands || !commands->is_array()) return fail(Text::bad_command);
    if (commands->empty() || commands->size() > kMaxCommands) return fail(Text::bad_command_count);
    std::size_t total = 0;
    for (const auto& c : *commands) {
      if (!c.is_string() || !is_command_line(c.get_ref<const std::string&>())) {
        return fail(Text::bad_command);
      }
      total += c.get_ref<const std::string&>().size() + 1;
    }
    // The last line break is not counted: "1 name" and "2 quit" give a total of 14 and are
    // measured as 13. The list is not empty here, so total is at least 2 and the subtraction
    // cannot wrap.
    if (total - 1 > kMaxSendBytes) return fail(Text::send_too_large);
    if (!st.process) return fail(Text::not_started);

    std::string joined;
    joined.reserve(total);
    for (const auto& c : *commands) {
      joined += c.get_ref<const std::string&>();
      joined += '\n';
    }
    // Everything was checked before this single write, so a bad command late in the list means
    // that none of the list is sent.
    if (auto error = st.process->write_stdin(joined)) return fail(*error);
    return EngineReply::success({{"accepted", true}});
  }

  // Queries of the analysis engine: JSON objects, each written as one line (a compact dump holds
  // no line break).
  EngineReply send_queries(EngineSlot::State& st, const json& payload) const {
    // Cannot be null, since send comes here only when the key exists.
    const json* queries = member(payload, "queries");
    if (!queries->is_array()) return fail(Text::bad_command);
    if (queries->empty() || queries->size() > kMaxCommands) return fail(Text::bad_command_count);
    std::string joined;
    for (const auto& q : *queries) {
      if (!q.is_object()) return fail(Text::bad_command);
      // With the replace handler, invalid UTF-8 in a string becomes U+FFFD. The default handler
      // would throw, and call would then mark the slot as broken.
      joined += q.dump(-1, ' ', false, json::error_handler_t::replace);
      joined += '\n';
      // Checked after each query, so joined outgrows the limit by one query at most. The extra 1
      // is the last line break, as in send.
      if (joined.size() > kMaxSendBytes + 1) return fail(Text::send_too_large);
    }
    if (!st.process) return fail(Text::not_started);
    if (!st.analysis_engine) return fail(Text::bad_command);
    if (auto error = st.process->write_stdin(joined)) return fail(*error);
    return EngineReply::success({{"accepted", true}});
  }

  EngineReply poll(EngineSlot::State& st) const {
    json events = json::array();
    if (st.output) {
      for (auto& e : st.output->take(detail::kPollBatch)) {
        events.push_back(e.event.to_json());
        // The analysis engine's standard output is JSON lines, not GTP.
        if (st.analysis_engine && e.event.type == EngineEvent::Type::gtp) {
          events.back()["type"] = "json";
        }
      }
    }
    if (st.process) {
      st.process->flush_stdin();
      ExitCheck check = st.process->try_wait();
      if (!check.error.empty()) return fail(Text::system_error, check.error);
      if (check.ended) {
        st.pending_exit =
            EngineEvent{EngineEvent::Type::exit,
                        texts->say(Text::engine_exited, format_exit_status(check.code))};
        // The wait is counted from the poll that notices the end, not from the end itself.
        st.exit_deadline = std::chrono::steady_clock::now() + kExitOutputWait;
        // Only the process goes here. The output stays, so that later polls can still fetch lines
        // from the queue.
        st.process.reset();
      }
    }
    // The exit comes after the last line the engine printed, so that a caller which stops
    // polling at the exit has every answer the engine gave.
    if (st.pending_exit && (!st.output || st.output->output_taken() ||
                            std::chrono::steady_clock::now() >= st.exit_deadline)) {
      events.push_back(st.pending_exit->to_json());
      st.pending_exit.reset();
    }
    // Stays true while the exit event is held back, for example when more than kPollBatch lines
    // were queued, so a caller that polls as long as this is true still receives the exit.
    return EngineReply::success({{"running", st.process != nullptr || st.pending_exit.has_value()},
                                 {"events", std::move(events)},
                                 {"logs", json::array()},
                                 {"meta", st.meta}});
  }

  EngineReply pick(const json& payload) const {
    const json* kind = member(payload, "kind");
    if (!kind || !kind->is_string()) return fail(Text::bad_file_kind);
    const auto& k = kind->get_ref<const std::string&>();
    if (k != "exe" && k != "model" && k != "config") return fail(Text::bad_file_kind);

    std::shared_ptr<FileChooser> c;
    {
      std::lock_guard lock(chooser_mutex);
      // Work on a copy of the pointer, so that the mutex is not held while the user chooses and a
      // replaced chooser lives until choose returns. The lock of the slot does stay held, so other
      // calls on this slot wait.
      c = chooser;
    }
    if (!c) return fail(Text::no_file_chooser);
    PickResult r = c->choose(k);
    if (r.status == PickResult::Status::failed) {
      return fail(Text::chooser_failed, detail::lossy_utf8(r.text));
    }
    // Cancelling is a success with a null path, and so is a choice that is blank after trimming.
    if (r.status == PickResult::Status::cancelled) return EngineReply::success({{"path", nullptr}});

    // The view path points into this string, which must therefore live until the reply is built.
    std::string text = detail::lossy_utf8(r.text);
    std::string_view path = detail::trim_space(text);
    while (path.starts_with("\xEF\xBB\xBF")) path.remove_prefix(3);
    if (path.empty()) return EngineReply::success({{"path", nullptr}});
    std::error_code ec;
    // With the error code overload, a file system error is answered as file_not_found instead of
    // being thrown.
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), ec)) {
      return fail(Text::file_not_found);
    }
    return EngineReply::success({{"path", std::string(path)}});
  }
};

EngineService::EngineService() : EngineService(Options{}) {}

EngineService::EngineService(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->launcher = options.launcher ? std::move(options.launcher) : posix_launcher();
  impl_->texts = options.texts ? std::move(options.texts) : english_texts();
  impl_->chooser = std::move(options.chooser);
  impl_->fallback_logs = std::move(options.fallback_logs);
}

EngineService::~EngineService() = default;

EngineReply EngineService::call(EngineSlot& slot, std::string_view action,
                                const json& payload) const {
  auto& st = *slot.state_;
  std::lock_guard lock(st.lock);
  if (st.broken) return impl_->fail(Text::broken_lock);
  try {
    return impl_->run(st, action, payload);
  } catch (const std::exception& e) {
    // The exception may have left the State half changed, so each later call gets broken_lock and
    // nothing resets the flag. Replies made with fail do not come this way and leave the slot
    // usable.
    st.broken = true;
    std::string what = detail::lossy_utf8(e.what());
    if (what.empty()) return impl_->fail(Text::internal_error);
    return EngineReply::failure(std::move(what));
  } catch (...) {
    st.broken = true;
    return impl_->fail(Text::internal_error);
  }
}

EngineReply EngineService::call(EngineSlot& slot, std::string_view action,
                                std::string_view payload_json) const {
  auto payload = parse_outside_json(payload_json);
  // Answered before the slot is locked, so unreadable JSON neither waits for a running call nor
  // changes the slot.
  if (!payload) return impl_->fail(Text::bad_request);
  return call(slot, action, *payload);
}

void EngineService::set_file_chooser(std::shared_ptr<FileChooser> chooser) {
  std::lock_guard lock(impl_->chooser_mutex);
  impl_->chooser = std::move(chooser);
}

bool EngineService::shutdown(EngineSlot& slot) const {
  auto& st = *slot.state_;
  std::lock_guard lock(st.lock);
  if (st.broken) return false;
  st.stop();
  return true;
}

}  // namespace zelvo::engine
