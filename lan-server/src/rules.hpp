// The request rules of the LAN server that need no socket: content types, the remote marker, the
// checks of a phone's GTP commands, the token comparison.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "zelvo/engine/json_limits.hpp"
#include "zelvo/lan/texts.hpp"

namespace zelvo::lan {

inline constexpr std::size_t kMaxBody = 3145728;
inline constexpr std::size_t kMinClientId = 16;
inline constexpr std::size_t kMaxClientId = 100;
inline constexpr std::size_t kMaxCommands = 2005;
inline constexpr std::size_t kMaxCommandBytes = 32000;
inline constexpr std::size_t kMaxJsonDepth = engine::kMaxJsonDepth;
inline constexpr std::size_t kMaxPollEventBytes = 1048576;  // event text in one poll answer

// By the end of the path: ".html", ".js", ".css", anything else "application/octet-stream".
std::string_view content_type_of(std::string_view path);

// Every "</head>" becomes <meta name="rove-remote" content="1"></head>.
std::string insert_remote_marker(std::string_view html);

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Whether arrays and objects in a JSON text nest deeper than `limit` (brackets inside strings do
// not count). Checked before the text is parsed: a value nested too deeply would exhaust the
// stack when it is copied or destroyed.
bool json_nesting_exceeds(std::string_view text, std::size_t limit);

// Equal length and content, in time that does not depend on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// Checks the "commands" of a phone "send" payload; the first failure, or nullopt.
std::optional<Text> check_phone_commands(const nlohmann::json& payload);

// What a checked command list does to the analysis watchdog: the last "stop" or "kata-analyze".
enum class AnalysisChange { none, started, stopped };
AnalysisChange analysis_change(const nlohmann::json& payload);

}  // namespace zelvo::lan
