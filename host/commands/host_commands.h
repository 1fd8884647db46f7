// The five host commands the page calls through the bridge: engine_call, desktop_save,
// desktop_print, desktop_close and mobile_share. Arguments arrive as a JSON text; each command
// answers with a JSON text or one message text. Runs on the shell's worker threads.
// mobile_share "start" answers {"url": the share URL, "qr": that URL as a QR code, an SVG document
// text (null if it cannot be encoded)}; the desktop panel shows both.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "../host_state.h"
#include "../native_dialogs.h"
#include "../window_shell.h"

namespace zelvo::host {

inline constexpr std::uint64_t kSaveLimit = 67'108'864;  // 64 MiB
inline constexpr std::string_view kSaveTooLarge = "保存ファイルは64MB以内にしてください";
inline constexpr std::string_view kDefaultSaveName = "rove.sgf";
inline constexpr std::string_view kShareBrokenLock = "共有状態を取得できません";
inline constexpr std::string_view kShareRunning = "すでにスマホ接続を開始しています";
inline constexpr std::string_view kShareUnavailable = "スマホ接続はこの版では利用できません";
inline constexpr std::string_view kBadOperation = "操作が不正です";

struct CommandContext {
  HostState& state;
  const engine::EngineService& engines;
  NativeDialogs* dialogs = nullptr;  // null: desktop_save and desktop_print fail
  std::function<void()> request_exit;
  ShareStarter start_share;  // null: sharing is not available in this build
  std::function<std::variant<std::filesystem::path, std::string>()> program_path;
};

// Runs one command. Never throws: an internal failure becomes its message text.
CommandResult run_host_command(CommandContext& context, std::string_view command,
                               std::string_view args_json);

// The suggested name of a save: the last component of `name` after "/" or "\", or "rove.sgf".
std::string suggested_save_name(std::string_view name);

// desktop_save's arguments, read without building a JSON tree for the byte list.
struct SaveArgs {
  std::string name;
  std::string bytes;        // the first kSaveLimit + 1 bytes at most
  std::uint64_t count = 0;  // length of the whole byte list
};
std::variant<SaveArgs, std::string> parse_save_args(std::string_view args_json);

}  // namespace zelvo::host
