// Reading JSON that comes from outside the program (page bridge, engine requests): nesting is
// limited, so that a hostile text cannot exhaust the stack of code that walks the parsed value.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zelvo::engine {

// Deepest nesting of arrays and objects accepted in outside input ([] and {} count one level).
inline constexpr std::size_t kMaxJsonDepth = 64;

// True when no array or object in `text` is nested deeper than `max_depth`. Looks only at brackets
// outside strings, in one pass without allocating; text that is not JSON may pass (parsing it then
// fails).
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

// Parses outside input: the value, or std::nullopt when the text is not JSON or nests deeper than
// kMaxJsonDepth. Never throws.
std::optional<nlohmann::json> parse_outside_json(std::string_view text);

}  // namespace zelvo::engine
