/*
 * Runs one page command: run_host_command picks the handler by name, and the handler checks its
 * JSON arguments, works through the CommandContext and returns JSON text or a message. engine_call
 * and mobile_share read their arguments with the same helper, while desktop_save uses
 * parse_save_args. Helpers hand back failures as a text in a variant or optional, which the
 * handlers pass on unchanged, and exceptions are turned into messages at the dispatcher.
 */
#include "host_commands.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <nlohmann/json.hpp>
#include <zelvo/engine/json_limits.hpp>

#include "../app_config.h"
#include "../engine_defaults.h"
#include "../qr_code.h"
#include "../text_util.h"
#include "../texts.h"

namespace zelvo::host {
namespace {

using json = nlohmann::json;

// The replace handler writes U+FFFD for bytes that are not UTF-8; the library's default would
// throw instead, for example on a Latin-1 file name.
std::string dump(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string argument_error(std::string_view command, std::string_view key) {
  return "コマンド " + std::string(command) + " の引数 " + std::string(key) + " が不正です";
}

// {"action": text, "payload": any} as engine_call and mobile_share take them.
struct ActionArgs {
  std::string action;
  json payload;
};

std::variant<ActionArgs, std::string> parse_action_args(std::string_view command,
                                                        std::string_view args_json) {
  // Nesting is limited: a hostile page must not exhaust the stack of code walking the payload.
  auto parsed = engine::parse_outside_json(args_json);
  if (!parsed || !parsed->is_object()) return argument_error(command, "args");
  json& args = *parsed;
  const auto action = args.find("action");
  if (action == args.end() || !action->is_string()) return argument_error(command, "action");
  const auto payload = args.find("payload");
  // The payload must be present but may be any JSON value, null included: {"action":"stop"} fails
  // here, {"action":"stop","payload":null} passes.
  if (payload == args.end()) return argument_error(command, "payload");
  return ActionArgs{action->get<std::string>(), std::move(*payload)};
}

CommandResult engine_call(CommandContext& context, std::string_view args_json) {
  auto parsed = parse_action_args("engine_call", args_json);
  if (auto* error = std::get_if<std::string>(&parsed)) return CommandResult::failure(*error);
  auto& args = std::get<ActionArgs>(parsed);

  // Answered before the session is read, so this action needs no session in its payload and
  // touches no engine slot.
  if (args.action == "defaults") {
    auto program = context.program_path ? context.program_path() : program_path();
    if (auto* error = std::get_if<std::string>(&program)) return CommandResult::failure(*error);
    auto record = engine_defaults(std::get<std::filesystem::path>(program), kShipsEngine);
    if (auto* error = std::get_if<std::string>(&record)) return CommandResult::failure(*error);
    return CommandResult::success(dump(std::get<json>(record)));
  }

  const auto session = engine::session_of(args.payload);
  if (!session) return CommandResult::failure(engine_texts()->say(engine::Text::bad_session));
  // A reference into the shared state, not a copy, so the call acts on the slot that later calls
  // for the same session find. A session other than black, white or batch gets the analysis slot.
  engine::EngineSlot& slot = *session == engine::Session::black   ? context.state.black
                             : *session == engine::Session::white ? context.state.white
                             : *session == engine::Session::batch ? context.state.batch
                                                                  : context.state.analysis;
  const auto reply = context.engines.call(slot, args.action, args.payload);
  return reply.ok ? CommandResult::success(dump(reply.value)) : CommandResult::failure(reply.error);
}

// Writes the whole file, creating or truncating it; the system's message on failure.
std::optional<std::string> write_file(const std::filesystem::path& path, const std::string& bytes) {
  // The umask narrows 0666 to the user's usual file rights. O_CLOEXEC keeps the descriptor from
  // being inherited by programs that other threads start meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return system_message(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take fewer bytes than offered: if 4 of 10 are taken, the next round offers the
    // remaining 6 from offset 4.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved before close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return system_message(error);
    }
    done += static_cast<std::size_t>(n);
  }
  // Some file systems report a failed write only on close, so success is not known before this.
  if (::close(fd) != 0) return system_message(errno);
  return std::nullopt;
}

CommandResult desktop_save(CommandContext& context, std::string_view args_json) {
  auto parsed = parse_save_args(args_json);
  if (auto* error = std::get_if<std::string>(&parsed)) return CommandResult::failure(*error);
  auto& args = std::get<SaveArgs>(parsed);
  // The count covers the whole input, although bytes holds at most kSaveLimit + 1 of it. Exactly
  // 67108864 bytes pass and one more fails, before the user is asked for a place.
  if (args.count > kSaveLimit) return CommandResult::failure(std::string(kSaveTooLarge));
  if (!context.dialogs) return CommandResult::failure("保存ダイアログを開けません");

  const auto choice = context.dialogs->choose_save_path(suggested_save_name(args.name));
  switch (choice.status) {
    case SaveChoice::Status::cancelled:
      // Cancelling is a success with saved false, so the page can tell it from a failed save.
      return CommandResult::success(R"({"saved":false})");
    case SaveChoice::Status::failed:
      return CommandResult::failure(choice.error);
    case SaveChoice::Status::chosen:
      break;
  }
  if (auto error = write_file(choice.path, args.bytes)) return CommandResult::failure(*error);
  // The page names the written file in its report; a name that is not UTF-8 is shown repaired.
  return CommandResult::success(dump({{"name", choice.path.filename().string()}, {"saved", true}}));
}

CommandResult desktop_print(CommandContext& context) {
  if (!context.dialogs) return CommandResult::failure("印刷を開始できません");
  if (auto error = context.dialogs->print()) return CommandResult::failure(*error);
  return CommandResult::success("null");
}

CommandResult mobile_share(CommandContext& context, std::string_view args_json) {
  auto parsed = parse_action_args("mobile_share", args_json);
  if (auto* error = std::get_if<std::string>(&parsed)) return CommandResult::failure(*error);
  auto& args = std::get<ActionArgs>(parsed);

  // std::mutex cannot be left broken: a failure while it is held unwinds and releases it.
  auto& share = context.state.share;
  // Held until the function returns, through start_share as well, so two starts at the same time
  // cannot both find no server.
  std::lock_guard lock(share.lock);
  if (args.action == "start") {
    if (share.server) return CommandResult::failure(std::string(kShareRunning));
    std::string ip;
    // Stays null when the payload has no config, just as ip stays empty when it is missing or not
    // a text. Checking the types is left to start_share for config, which is passed on as it came.
    json config = nullptr;
    if (args.payload.is_object()) {
      if (auto it = args.payload.find("ip"); it != args.payload.end() && it->is_string()) {
        ip = it->get<std::string>();
      }
      if (auto it = args.payload.find("config"); it != args.payload.end()) config = *it;
    }
    if (!context.start_share) return CommandResult::failure(std::string(kShareUnavailable));
    auto started = context.start_share(ip, kSharePort, config, context.state.fallback_config);
    if (auto* error = std::get_if<std::string>(&started)) return CommandResult::failure(*error);
    share.server = std::move(std::get<std::unique_ptr<ShareServer>>(started));
    // "qr": the URL as a QR code (SVG text) for the phone's camera; null if it cannot be encoded.
    const auto url = share.server->url();
    const auto qr = qr_svg(url);
    return CommandResult::success(dump(json{{"url", url}, {"qr", qr ? json(*qr) : json(nullptr)}}));
  }
  // Stopping when nothing runs also succeeds, so the page may send it without knowing the state.
  if (args.action == "stop") {
    if (share.server) {
      share.server->stop();
      share.server.reset();
    }
    return CommandResult::success(R"({"stopped":true})");
  }
  return CommandResult::failure(std::string(kBadOperation));
}

}  // namespace

std::string suggested_save_name(std::string_view name) {
  // Cuts at whichever separator comes last: "games\2024/a.sgf" gives "a.sgf". "games/" leaves an
  // empty name and so gets the default, as do the two dot names, which stand for folders.
  const auto cut = name.find_last_of("/\\");
  std::string_view last = cut == std::string_view::npos ? name : name.substr(cut + 1);
  if (last.empty() || last == "." || last == ".." || !is_valid_utf8(last)) {
    return std::string(kDefaultSaveName);
  }
  return std::string(last);
}

CommandResult run_host_command(CommandContext& context, std::string_view command,
                               std::string_view args_json) {
  try {
    if (command == "engine_call") return engine_call(context, args_json);
    if (command == "desktop_save") return desktop_save(context, args_json);
    if (command == "desktop_print") return desktop_print(context);
    if (command == "desktop_close") {
      // The callback may be empty; the command still succeeds then.
      if (context.request_exit) context.request_exit();
      return CommandResult::success("null");
    }
    if (command == "mobile_share") return mobile_share(context, args_json);
    return CommandResult::failure("未対応のコマンドです：" + std::string(command));
  } catch (const std::exception& e) {
    return CommandResult::failure(std::string("コマンドを実行できませんでした：") + e.what());
  } catch (...) {
    return CommandResult::failure("コマンドを実行できませんでした");
  }
}

}  // namespace zelvo::host
