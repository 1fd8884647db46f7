// Small text helpers shared by the host's commands and the drop reader.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::host {

// True when `text` is well-formed UTF-8 (no overlongs, surrogates or code points past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The operating system's message text for an errno value.
std::string system_message(int error_number);

// A JSON string literal of `text`; invalid UTF-8 is replaced rather than thrown on.
std::string json_string(std::string_view text);

}  // namespace zelvo::host
