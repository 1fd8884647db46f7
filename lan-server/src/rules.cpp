/*
 * Judges what a phone sends and prepares what it is served, from text and parsed JSON alone. The
 * functions keep no state, so the I/O thread and the server thread may both call them. The two
 * that read commands form a sequence: check_phone_commands proves the list's shape, and
 * analysis_change then reads the same payload without testing it again. Both cut lines with
 * split_words, so they see the same command name.
 */
#include "rules.hpp"

#include <array>
#include <vector>

namespace zelvo::lan {

namespace {

constexpr std::array<std::string_view, 14> kAllowed = {
    "name",         "version",      "protocol_version",  "list_commands",
    "boardsize",    "clear_board",  "clear_cache",       "komi",
    "play",         "set_position", "set_free_handicap", "kata-set-rules",
    "kata-analyze", "stop"};

bool ends_with(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::vector<std::string_view> split_words(std::string_view line, std::size_t max_words) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size() && words.size() < max_words) {
    while (i < line.size() && is_space(line[i])) ++i;
    std::size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// "+019" loses the sign, then the zero, and counts as 19. Zeros go before the length check, which
// also keeps value from overflowing on a long digit string.
bool board_size_ok(std::string_view word) {
  if (!word.empty() && word.front() == '+') word.remove_prefix(1);
  if (!all_digits(word)) return false;
  while (word.size() > 1 && word.front() == '0') word.remove_prefix(1);
  if (word.size() > 2) return false;
  int value = 0;
  for (char c : word) value = value * 10 + (c - '0');
  return value >= 4 && value <= 19;
}

}  // namespace

std::string_view content_type_of(std::string_view path) {
  if (ends_with(path, ".html")) return "text/html; charset=utf-8";
  if (ends_with(path, ".js")) return "application/javascript; charset=utf-8";
  if (ends_with(path, ".css")) return "text/css; charset=utf-8";
  return "application/octet-stream";
}

std::string insert_remote_marker(std::string_view html) {
  constexpr std::string_view kHead = "</head>";
  constexpr std::string_view kMarked = "<meta name=\"rove-remote\" content=\"1\"></head>";
  std::string out;
  out.reserve(html.size() + 64);
  std::size_t from = 0;
  // Each search resumes behind the last match in the input, so the inserted text, which itself
  // ends in the closing head tag, is not matched again.
  for (std::size_t at; (at = html.find(kHead, from)) != std::string_view::npos;
       from = at + kHead.size()) {
    out.append(html.substr(from, at - from));
    out.append(kMarked);
  }
  out.append(html.substr(from));
  return out;
}

std::string to_valid_utf8(std::string_view in) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  while (i < in.size()) {
    const unsigned char c = byte(i);
    std::size_t len = 0;
    // The narrowed bounds shut out overlong forms (E0 80, F0 80), surrogates (ED A0) and values
    // above U+10FFFF (F4 90).
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c < 0x80) {
      len = 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    }
    // Stray continuation bytes, C0, C1 and F5 to FF cannot begin a sequence; each is replaced on
    // its own.
    if (len == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    // Take the longest valid prefix; a broken sequence is replaced once (maximal subpart).
    std::size_t k = 1;
    // For E2 82 41, 82 fits and 41 does not: k stops at 2, one U+FFFD stands for both bytes, and
    // 41 is read next as "A". Input that ends early also leaves k below len.
    for (; k < len && i + k < in.size(); ++k) {
      const unsigned char b = byte(i + k);
      const unsigned char low = k == 1 ? lo : 0x80, high = k == 1 ? hi : 0xBF;
      if (b < low || b > high) break;
    }
    if (k == len) {
      out.append(in.substr(i, len));
    } else {
      out.append(kReplacement);
    }
    i += k;
  }
  return out;
}

bool json_nesting_exceeds(std::string_view text, std::size_t limit) {
  return !engine::json_depth_within(text, limit);
}

bool constant_time_equal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Differences are gathered over the whole length; returning at the first one would show by its
    // timing how much matched.
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

std::optional<Text> check_phone_commands(const nlohmann::json& payload) {
  if (!payload.is_object()) return Text::bad_command;
  const auto it = payload.find("commands");
  if (it == payload.end() || !it->is_array()) return Text::bad_command;
  if (it->empty() || it->size() > kMaxCommands) return Text::bad_command_count;
  for (const auto& entry : *it) {
    if (!entry.is_string()) return Text::bad_command;
    const auto& line = entry.get_ref<const std::string&>();
    // The length 3 is needed because the literal begins with a NUL. A line break inside an entry
    // would let one checked line reach the engine as two.
    if (line.size() > kMaxCommandBytes ||
        line.find_first_of(std::string_view("\0\n\r", 3)) != std::string::npos) {
      return Text::bad_command;
    }
    const auto words = split_words(line, 3);
    // The number before the command is required: "7 play B D4" passes, "play B D4" fails since
    // "play" is not digits.
    if (words.size() < 2 || !all_digits(words[0])) return Text::command_not_allowed;
    bool allowed = false;
    for (auto name : kAllowed) allowed = allowed || words[1] == name;
    if (!allowed) return Text::command_not_allowed;
    if (words[1] == "boardsize" && (words.size() < 3 || !board_size_ok(words[2]))) {
      return Text::bad_board_size;
    }
  }
  return std::nullopt;
}

AnalysisChange analysis_change(const nlohmann::json& payload) {
  AnalysisChange change = AnalysisChange::none;
  // Later entries overwrite earlier ones: kata-analyze then stop yields stopped, the reverse
  // yields started.
  for (const auto& entry : payload.at("commands")) {
    const auto words = split_words(entry.get_ref<const std::string&>(), 2);
    if (words.size() < 2) continue;
    if (words[1] == "stop") change = AnalysisChange::stopped;
    if (words[1] == "kata-analyze") change = AnalysisChange::started;
  }
  return change;
}

}  // namespace zelvo::lan
