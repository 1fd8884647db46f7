// The page bridge: a host command name and its arguments as the page sends them (JSON text). The
// first input byte picks the command, the rest is the argument text. Dialogs are always cancelled,
// engines are never really started and sharing is not available.
#include <cstdint>
#include <string_view>

#include "commands/host_commands.h"
#include "support.hpp"

using namespace zelvo;

namespace {

struct CancellingDialogs final : host::NativeDialogs {
  host::SaveChoice choose_save_path(const std::string&) override { return {}; }
  std::optional<std::string> print() override { return std::nullopt; }
  engine::PickResult choose_engine_file(std::string_view) override { return {}; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const engine::EngineService engines(fuzz::fake_engines());
  static CancellingDialogs dialogs;
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (fuzz::names_special_files(input)) return 0;
  static constexpr std::string_view kCommands[] = {"engine_call",   "desktop_save", "desktop_print",
                                                   "desktop_close", "mobile_share", "other"};
  const std::string_view command = kCommands[static_cast<std::uint8_t>(input[0]) % 6];
  host::HostState state("/nonexistent/default_gtp.cfg");
  host::CommandContext context{state,
                               engines,
                               &dialogs,
                               [] {},
                               nullptr,
                               [] {
                                 return std::variant<std::filesystem::path, std::string>(
                                     std::filesystem::path("/nonexistent/app/zelvo"));
                               }};
  host::CommandResult result = host::run_host_command(context, command, input.substr(1));
  if (result.ok) {
    if (!nlohmann::json::accept(result.value_json)) __builtin_trap();  // replies are JSON text
  } else if (result.error.empty()) {
    __builtin_trap();  // every failure carries a message
  }
  return 0;
}
