/*
 * Holds the English wording for each Text key in one table that is built once and shared read-only
 * by its callers.
 */
#include "zelvo/lan/texts.hpp"

namespace zelvo::lan {

const std::shared_ptr<const Texts>& english_texts() {
  // A function-local static is built on the first call, and C++ makes that thread-safe; later
  // calls return a reference to the same pointer, so they copy no table.
  static const std::shared_ptr<const Texts> texts = std::make_shared<const Texts>(Texts{
      {Text::no_address, "give the PC's IPv4 address"},
      {Text::not_private, "give an IPv4 address of the home network"},
      {Text::bad_client_id, "bad client id"},
      {Text::other_client, "another device is connected; connect once it has disconnected"},
      {Text::too_large, "the request is too large"},
      {Text::too_deep, "JSON nesting is deeper than 64 levels"},
      {Text::not_from_phone, "a phone cannot use this action"},
      {Text::already_connected, "already connected"},
      {Text::bad_command_count, "a send takes 1 to 2005 command lines"},
      {Text::bad_command, "malformed GTP command line"},
      {Text::command_not_allowed, "GTP command not allowed"},
      {Text::bad_board_size, "the board size must be 4 to 19"},
  });
  return texts;
}

}  // namespace zelvo::lan
