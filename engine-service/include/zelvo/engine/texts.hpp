// What the engine service says to a user, by code. The words come from a table that the owner of
// the service hands it (the desktop host's are the Japanese texts its users see); without one
// the service speaks plain English.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace zelvo::engine {

// Texts by code. "{}" in a text marks where a detail (a system message, a path, an exit status)
// goes when the text is said; a text without "{}" leaves the detail out. Immutable once made, so
// one table may serve any number of threads.
template <class Code, std::size_t Count>
class TextTable {
 public:
  using Entry = std::pair<Code, std::string_view>;

  // Every code below Count exactly once; anything else throws std::invalid_argument.
  TextTable(std::initializer_list<Entry> entries) {
    std::array<bool, Count> seen{};
    for (const auto& [code, text] : entries) {
      const auto i = static_cast<std::size_t>(code);
      if (i >= Count || seen[i]) throw std::invalid_argument("text table: a code given twice");
      seen[i] = true;
      texts_[i] = text;
    }
    if (std::find(seen.begin(), seen.end(), false) != seen.end()) {
      throw std::invalid_argument("text table: a code without its text");
    }
  }

  std::string say(Code code, std::string_view detail = {}) const {
    const std::string& text = texts_[static_cast<std::size_t>(code)];
    const auto at = text.find("{}");
    if (at == std::string::npos) return text;
    std::string out;
    out.reserve(text.size() + detail.size());
    out.append(text, 0, at).append(detail).append(text, at + 2);
    return out;
  }

 private:
  std::array<std::string, Count> texts_;
};

enum class Text {
  // Any request.
  bad_action,      // an action name the service does not know
  bad_session,     // a "session" that names no slot (checked by the desktop host)
  broken_lock,     // the slot is unusable since an action ended abnormally
  bad_request,     // a payload text that is not JSON or nests too deeply
  internal_error,  // an action ended abnormally with no message of its own
  // "send".
  bad_command,
  bad_command_count,
  send_too_large,
  not_started,
  input_backlog_full,  // the engine has not read what was sent before
  // "start" and the launch configuration.
  cannot_start,  // {}: the system's reason
  bad_engine_kind,
  exe_required,
  model_required,
  exe_not_found,     // {}: the path as given
  model_not_found,   // {}: the path as given
  config_not_found,  // {}: the path as given
  config_not_utf8,   // {}: the configuration's path
  bad_extra_args,
  no_workdir,
  // "pick".
  bad_file_kind,
  no_file_chooser,
  chooser_failed,  // {}: the dialog's reason
  file_not_found,
  // Events in a poll's reply.
  engine_exited,  // {}: "exit code: N"
  line_too_long,
  stdout_not_utf8,
  stderr_not_utf8,
  // A message of the operating system, said as it is.
  system_error,  // {}: the message
};
inline constexpr std::size_t kTextCount = static_cast<std::size_t>(Text::system_error) + 1;
using Texts = TextTable<Text, kTextCount>;

// A failure before it is said: its code and the detail its text takes.
struct Failure {
  Text text = Text::internal_error;
  std::string detail;
};

// The service's own texts: plain English.
const std::shared_ptr<const Texts>& english_texts();

}  // namespace zelvo::engine
