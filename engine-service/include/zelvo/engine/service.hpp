// Engine service: slots that each own at most one engine process, and the dispatcher that runs
// Engine requests ("start", "send", "poll", "stop", "pick") on them.
//
// Usage:
//   zelvo::engine::EngineService service;                      // POSIX processes, no file chooser
//   zelvo::engine::EngineSlot slot("/path/to/default_gtp.cfg"); // fallback configuration
//   EngineReply r = service.call(slot, "poll", nlohmann::json::object());
//   if (r.ok) use(r.value); else show(r.error);                 // one user-facing message
//
// Texts: everything the service says to a user (failures, and the "exit" and notice events of a
// poll) comes from the Texts table in its options (zelvo/engine/texts.hpp), by code; without one
// it speaks English. The desktop host and `zelvo serve` hand it their Japanese table.
//
// Thread safety: `call` may be used from any number of threads at once. Each slot has its own lock,
// held by one request from its start until its reply is built; requests on one slot run one after
// the other, requests on different slots run in parallel. No code holds two slot locks at once.
//
// Broken lock: when an action ends abnormally (an exception escapes it: an internal failure, not an
// ordinary error reply) while holding the slot's lock, the slot is marked broken. That request
// fails with the exception's text; every later request on the slot fails with broken_lock, and
// `shutdown` skips the slot.
//
// Exit status of an engine ("exit" events): a normal exit reports its exit code (0-255). An engine
// killed by a signal reports 128 + the signal number (SIGKILL: 137, SIGSEGV: 139), as shells do.
// Codes with bit 31 set are written in hexadecimal with a 0x prefix.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zelvo/engine/texts.hpp"

namespace zelvo::engine {

class ProcessLauncher;

// The reply to one Engine request: a JSON value on success, or one message text on failure.
struct EngineReply {
  bool ok = false;
  nlohmann::json value;  // meaningful when ok
  std::string error;     // meaningful when !ok

  static EngineReply success(nlohmann::json v) { return {true, std::move(v), {}}; }
  static EngineReply failure(std::string message) { return {false, nullptr, std::move(message)}; }
};

// One queued output event of an engine process. As JSON:
//   gtp:  {"line": text, "type": "gtp"}     ("type": "json" for the analysis engine's lines)
//   log:  {"message": text, "type": "log"}
//   exit: {"message": engine_exited said with "exit code: N", "type": "exit"}
struct EngineEvent {
  enum class Type { gtp, log, exit };
  Type type = Type::gtp;
  std::string text;  // the line (gtp) or the message (log, exit); always valid UTF-8
  nlohmann::json to_json() const;
};

// "exit code: 3", or "exit code: 0xC0000005" when bit 31 of the code is set.
std::string format_exit_status(std::uint32_t code);

// Outcome of a native open-file dialog for an engine file.
struct PickResult {
  enum class Status { chosen, cancelled, failed };
  Status status = Status::cancelled;
  std::string text;  // chosen: the full path; failed: the reason (said with chooser_failed)
};

// A modal open-file dialog in front of the application window. The desktop host provides one;
// `kind` is "exe", "model" or "config". Called with the slot's lock held, possibly for minutes.
class FileChooser {
 public:
  virtual ~FileChooser() = default;
  virtual PickResult choose(std::string_view kind) = 0;
};

// One engine slot. Created once with the fallback configuration path (used when a "start" names
// no configuration file) and kept; it owns at most one engine process, that process's event
// queue and the two reader threads that fill the queue. Stop, restart and destruction kill the
// process and join its readers before they return.
class EngineSlot {
 public:
  explicit EngineSlot(std::filesystem::path fallback_config);
  ~EngineSlot();
  EngineSlot(const EngineSlot&) = delete;
  EngineSlot& operator=(const EngineSlot&) = delete;

  const std::filesystem::path& fallback_config() const;

  struct State;  // process, event receiver, fallback configuration path, meta; guarded by the lock

 private:
  friend class EngineService;
  std::unique_ptr<State> state_;
};

// The dispatcher. With real processes it owns the thread that starts them (see posix_launcher):
// engines still running when it is destroyed are killed, so it goes after its slots are stopped.
// Actions of a slot, matched by exact name:
//   "start" {kind, exe, model, config, extraArgs, workdir, matchMode} -> {"meta", "running": true}
//   "send"  {"commands": [text, ...]}                                 -> {"accepted": true}
//   "send"  {"queries": [object, ...]} (analysis engine, one line each) -> {"accepted": true}
//   "poll"                                  -> {"events", "logs": [], "meta", "running"}
//   "stop"                                  -> {"running": false}
//   "pick"  {"kind": "exe"|"model"|"config"} -> {"path": text or null}
//   anything else                            -> fails with bad_action
// A payload that is not a JSON object is treated as an object without members.
class EngineService {
 public:
  struct Options {
    std::shared_ptr<FileChooser> chooser;       // null: "pick" fails with no_file_chooser
    std::shared_ptr<ProcessLauncher> launcher;  // null: real child processes (POSIX)
    std::shared_ptr<const Texts> texts;         // null: english_texts()
    // Where an engine running the fallback configuration writes its logs (redirect_fallback_logs);
    // empty: where that configuration says.
    std::filesystem::path fallback_logs = {};
  };

  EngineService();
  explicit EngineService(Options options);
  ~EngineService();

  // Runs one Engine request on `slot` and returns its reply. Never throws.
  EngineReply call(EngineSlot& slot, std::string_view action, const nlohmann::json& payload) const;
  // The same with the payload as JSON text; text that is not JSON, or nests arrays and objects
  // deeper than 64 levels, fails with bad_request.
  EngineReply call(EngineSlot& slot, std::string_view action, std::string_view payload_json) const;
  // A string literal is JSON text too (without this overload the call would be ambiguous).
  EngineReply call(EngineSlot& slot, std::string_view action, const char* payload_json) const {
    return call(slot, action, std::string_view(payload_json));
  }

  // Replaces the file chooser (the desktop host installs its dialog once its window exists).
  void set_file_chooser(std::shared_ptr<FileChooser> chooser);

  // Stops the slot's engine at application exit, under the slot's lock. Returns false (and does
  // nothing) when the slot's lock is broken.
  bool shutdown(EngineSlot& slot) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Slot choice of a desktop request from its payload member "session": absent or not a text (or a
// payload that is not an object) -> analysis; "black"; "white"; "batch" (KataGo's analysis engine
// for whole-game analysis); any other text -> std::nullopt, to
// be answered with Text::bad_session.
enum class Session { analysis, black, white, batch };
std::optional<Session> session_of(const nlohmann::json& payload);

}  // namespace zelvo::engine
