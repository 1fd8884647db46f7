// Engine requests as the LAN server and the page bridge hand them over: an action name and the
// payload as JSON text. The first input byte picks the action, the rest is the payload.
#include <cstdint>
#include <string_view>

#include "support.hpp"

using namespace zelvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const engine::EngineService service(fuzz::fake_engines());
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (fuzz::names_special_files(input)) return 0;
  static constexpr std::string_view kActions[] = {"start", "send", "poll",  "stop",
                                                  "pick",  "",     "Start", "defaults"};
  const std::string_view action = kActions[static_cast<std::uint8_t>(input[0]) % 8];
  engine::EngineSlot slot("/nonexistent/default_gtp.cfg");
  engine::EngineReply reply = service.call(slot, action, input.substr(1));
  if (reply.ok) {
    (void)reply.value.dump();  // a reply is always valid JSON text
  } else if (reply.error.empty()) {
    __builtin_trap();  // every failure carries a message
  }
  // The slot answers later requests after any earlier one.
  if (!service.call(slot, "poll", nlohmann::json::object()).ok) __builtin_trap();
  return 0;
}
