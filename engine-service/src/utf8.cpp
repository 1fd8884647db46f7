/*
 * Checks, cuts, repairs and trims UTF-8 text held as raw bytes. Utf8Validator keeps its progress
 * between calls to feed: state_ counts the continuation bytes still due, lo_ and hi_ bound the
 * next one, and bad_ stays set after the first error. The repair in lossy_utf8 uses a fresh
 * validator for each character.
 */
#include "utf8.hpp"

namespace zelvo::engine::detail {

bool Utf8Validator::feed(std::string_view bytes) {
  if (bad_) return false;
  for (unsigned char c : bytes) {
    if (state_ == 0) {
      if (c < 0x80) continue;
      lo_ = 0x80, hi_ = 0xBF;
      if (c >= 0xC2 && c <= 0xDF) {
        state_ = 1;
      } else if (c >= 0xE0 && c <= 0xEF) {
        state_ = 2;
        if (c == 0xE0) lo_ = 0xA0;  // overlong
        if (c == 0xED) hi_ = 0x9F;  // surrogates
      } else if (c >= 0xF0 && c <= 0xF4) {
        state_ = 3;
        if (c == 0xF0) lo_ = 0x90;  // overlong
        if (c == 0xF4) hi_ = 0x8F;  // above U+10FFFF
      } else {
        bad_ = true;
        return false;
      }
    } else {
      if (c < lo_ || c > hi_) {
        bad_ = true;
        return false;
      }
      // Only the second byte of a character can have a narrowed range. For E2 82 AC, state_ goes
      // 2, 1, 0.
      lo_ = 0x80, hi_ = 0xBF;
      --state_;
    }
  }
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  Utf8Validator v;
  v.feed(bytes);
  return v.complete();
}

std::size_t prefix_bytes(std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Compared before counting, so the last kept character keeps its continuation bytes: "éab"
      // with a maximum of 2 stops at byte 3, before the b.
      if (chars == max_chars) return i;
      ++chars;
    }
  }
  return text.size();
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    Utf8Validator v;
    std::size_t j = i;
    while (j < bytes.size() && v.feed(bytes.substr(j, 1))) {
      ++j;
      if (v.complete()) break;
    }
    if (j > i && v.complete()) {
      out.append(bytes.substr(i, j - i));
    } else {
      // The maximal invalid subpart becomes one U+FFFD.
      out.append("\xEF\xBF\xBD");
      // A byte that cannot start a character is skipped here, or the loop would never advance.
      // After E2 82 followed by "z", j is already past both bytes and "z" is read afresh.
      if (j == i) ++j;
    }
    i = j;
  }
  return out;
}

namespace {

// Length of a White_Space character starting at `s`, or 0.
std::size_t space_at_start(std::string_view s) {
  if (s.empty()) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  static constexpr std::string_view wide[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto w : wide) {
    if (s.starts_with(w)) return w.size();
  }
  return 0;
}

std::size_t space_at_end(std::string_view s) {
  for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
    // The match must fill the whole suffix: in " x" the space has length 1, not 2, so nothing is
    // cut.
    if (space_at_start(s.substr(s.size() - n)) == n) return n;
  }
  return 0;
}

}  // namespace

std::string_view trim_space(std::string_view text) {
  while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
  while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
  return text;
}

}  // namespace zelvo::engine::detail
