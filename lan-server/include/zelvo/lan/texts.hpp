// What the LAN server says to a phone (and to the one who starts it), by code. The words come
// from a table the host hands it, as the engine service's do (zelvo/engine/texts.hpp); without
// one the server speaks plain English.
#pragma once

#include <cstddef>
#include <memory>

#include "zelvo/engine/texts.hpp"

namespace zelvo::lan {

enum class Text {
  // LanServer::start.
  no_address,   // the address text is not a dotted-decimal IPv4 address
  not_private,  // an address outside the home network's ranges
  // The engine route.
  bad_client_id,
  other_client,  // another phone holds the engine
  too_large,     // a body over 3 MiB
  too_deep,      // a body nesting deeper than 64 levels
  not_from_phone,
  already_connected,
  bad_command_count,
  bad_command,
  command_not_allowed,
  bad_board_size,
};
inline constexpr std::size_t kTextCount = static_cast<std::size_t>(Text::bad_board_size) + 1;
using Texts = engine::TextTable<Text, kTextCount>;

// The server's own texts: plain English.
const std::shared_ptr<const Texts>& english_texts();

}  // namespace zelvo::lan
