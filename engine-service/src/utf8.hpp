// UTF-8 helpers: streaming validation, character counting, lossy conversion, white-space trimming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelvo::engine::detail {

// Incremental UTF-8 validator (rejects overlong forms, surrogates and code points above U+10FFFF).
class Utf8Validator {
 public:
  // Feeds bytes; returns false once the input is known to be invalid.
  bool feed(std::string_view bytes);
  // True when everything fed so far is valid and no sequence is left unfinished.
  bool complete() const { return state_ == 0 && !bad_; }
  bool bad() const { return bad_; }
  void reset() { state_ = 0, bad_ = false; }

 private:
  int state_ = 0;                       // continuation bytes still expected
  std::uint8_t lo_ = 0x80, hi_ = 0xBF;  // allowed range of the next continuation byte
  bool bad_ = false;
};

bool is_valid_utf8(std::string_view bytes);

// Byte length of the first `max_chars` characters of valid UTF-8 text (all of it when shorter).
std::size_t prefix_bytes(std::string_view text, std::size_t max_chars);

// Valid UTF-8 with every invalid sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// Removes Unicode white space (ASCII and the other White_Space characters) at both ends.
std::string_view trim_space(std::string_view text);

}  // namespace zelvo::engine::detail
