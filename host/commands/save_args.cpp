// desktop_save's arguments: {"name": text, "bytes": [0-255, ...]} or {"name": text, "base64":
// text}. The page sends base64, which it builds and the host decodes in a moment even for a large
// animation. A byte list runs to tens of millions of numbers, so it is read with a SAX handler
// straight into a byte string instead of a JSON tree (which would take sixteen bytes or more per
// number); the exact shape of a byte list as JSON.stringify writes it is first tried by a plain
// scanner, many times faster still.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <zelvo/engine/json_limits.hpp>

#include "host_commands.h"

namespace zelvo::host {
namespace {

using json = nlohmann::json;

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Standard base64 with padding into args (the first kSaveLimit + 1 bytes kept, all counted);
// false for any other text.
bool decode_base64(std::string_view text, SaveArgs& args) {
  if (text.size() % 4 != 0) return false;
  args.bytes.clear();
  args.count = 0;
  args.bytes.reserve(std::min<std::uint64_t>(text.size() / 4 * 3, kSaveLimit + 1));
  const auto put = [&](unsigned value) {
    if (args.count <= kSaveLimit) args.bytes.push_back(static_cast<char>(value & 0xff));
    ++args.count;
  };
  for (std::size_t i = 0; i < text.size(); i += 4) {
    unsigned group = 0;
    int padding = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const char c = text[i + k];
      if (c == '=' && k >= 2 && i + 4 == text.size()) {
        ++padding;
        group <<= 6;
        continue;
      }
      const int digit = base64_digit(c);
      if (digit < 0 || padding > 0) return false;
      group = (group << 6) | static_cast<unsigned>(digit);
    }
    put(group >> 16);
    if (padding < 2) put(group >> 8);
    if (padding < 1) put(group);
  }
  return true;
}

class SaveArgsReader final : public json::json_sax_t {
 public:
  SaveArgs args;
  std::string error;  // the offending argument's name, or a description of bad JSON
  bool has_name = false;
  bool has_bytes = false;
  bool has_base64 = false;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t v) override {
    if (in_bytes()) return v >= 0 && v <= 255 ? byte(static_cast<unsigned>(v)) : bad("bytes");
    return value();
  }
  bool number_unsigned(number_unsigned_t v) override {
    if (in_bytes()) return v <= 255 ? byte(static_cast<unsigned>(v)) : bad("bytes");
    return value();
  }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t& s) override {
    if (depth_ == 1 && key_ == "name") {
      args.name = std::move(s);
      has_name = true;
      return true;
    }
    if (depth_ == 1 && key_ == "base64") {
      has_base64 = true;
      return decode_base64(s, args) ? true : bad("base64");
    }
    return value();
  }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    if (depth_ >= static_cast<int>(engine::kMaxJsonDepth)) return bad("args");
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    if (!value()) return false;
    ++depth_;
    return true;
  }
  bool key(string_t& k) override {
    if (depth_ == 1) key_ = k;
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0 || depth_ >= static_cast<int>(engine::kMaxJsonDepth)) return bad("args");
    if (depth_ == 1 && key_ == "bytes") {
      has_bytes = true;
      args.bytes.clear();
      args.count = 0;
      bytes_depth_ = 2;
    } else if (!value()) {
      return false;
    }
    ++depth_;
    return true;
  }
  bool end_array() override {
    --depth_;
    if (depth_ == 1) bytes_depth_ = 0;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const json::exception& e) override {
    error = e.what();
    return false;
  }

 private:
  bool in_bytes() const { return bytes_depth_ != 0 && depth_ == bytes_depth_; }
  // Any value other than a byte: wrong inside the byte list or as the name, ignored elsewhere.
  bool value() {
    if (depth_ == 0) return bad("args");
    if (in_bytes() || (bytes_depth_ && depth_ > bytes_depth_)) return bad("bytes");
    if (depth_ == 1 && key_ == "name") return bad("name");
    if (depth_ == 1 && key_ == "bytes") return bad("bytes");
    if (depth_ == 1 && key_ == "base64") return bad("base64");
    return true;
  }
  bool byte(unsigned v) {
    if (args.count <= kSaveLimit) args.bytes.push_back(static_cast<char>(v));
    ++args.count;
    return true;
  }
  bool bad(const char* name) {
    error = name;
    return false;
  }

  int depth_ = 0;
  int bytes_depth_ = 0;
  std::string key_;
};

// The byte list exactly as JSON.stringify writes it: "[" digits ("," digits)* "]" with values up to
// 255. Returns the text after the "]", or nullopt for anything else (the full parser then decides).
std::optional<std::string_view> scan_byte_list(std::string_view text, SaveArgs& args) {
  if (text.empty() || text[0] != '[') return std::nullopt;
  std::size_t i = 1;
  if (i < text.size() && text[i] == ']') return text.substr(i + 1);
  while (i < text.size()) {
    unsigned value = 0;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i, ++digits;
    }
    if (digits == 0 || value > 255 || (digits > 1 && text[i - digits] == '0')) return std::nullopt;
    if (args.count <= kSaveLimit) args.bytes.push_back(static_cast<char>(value));
    ++args.count;
    if (i >= text.size()) return std::nullopt;
    if (text[i] == ']') return text.substr(i + 1);
    if (text[i] != ',') return std::nullopt;
    ++i;
  }
  return std::nullopt;
}

// {"name":…,"bytes":[…]} or {"name":…,"base64":"…"} in either order, without white space, as the
// page sends it. A large byte
// list is read many times faster this way than through the general parser.
std::optional<SaveArgs> scan_page_args(std::string_view text) {
  constexpr std::string_view kName = R"("name":)", kBytes = R"("bytes":)",
                             kBase64 = R"("base64":")";
  if (!text.starts_with('{') || !text.ends_with('}')) return std::nullopt;
  text = text.substr(1, text.size() - 2);
  SaveArgs args;
  bool has_name = false, has_bytes = false;
  while (!text.empty()) {
    if (text.starts_with(kBytes) && !has_bytes) {
      auto rest = scan_byte_list(text.substr(kBytes.size()), args);
      if (!rest) return std::nullopt;
      text = *rest;
      has_bytes = true;
    } else if (text.starts_with(kBase64) && !has_bytes) {
      // Base64 holds no escapes: the text ends at the next quote.
      text.remove_prefix(kBase64.size());
      const auto end = text.find('"');
      if (end == std::string_view::npos || !decode_base64(text.substr(0, end), args))
        return std::nullopt;
      text.remove_prefix(end + 1);
      has_bytes = true;
    } else if (text.starts_with(kName) && !has_name) {
      text.remove_prefix(kName.size());
      // The string ends at the first quote not escaped by an odd run of backslashes.
      if (!text.starts_with('"')) return std::nullopt;
      std::size_t end = 1;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      if (end >= text.size()) return std::nullopt;
      const auto name = json::parse(text.substr(0, end + 1), nullptr, false);
      if (!name.is_string()) return std::nullopt;
      args.name = name.get<std::string>();
      text.remove_prefix(end + 1);
      has_name = true;
    } else {
      return std::nullopt;
    }
    if (text.starts_with(',')) {
      text.remove_prefix(1);
      if (text.empty()) return std::nullopt;
    } else if (!text.empty()) {
      return std::nullopt;
    }
  }
  if (!has_name || !has_bytes) return std::nullopt;
  return args;
}

}  // namespace

std::variant<SaveArgs, std::string> parse_save_args(std::string_view args_json) {
  if (auto fast = scan_page_args(args_json)) return std::move(*fast);
  SaveArgsReader reader;
  const bool ok = json::sax_parse(args_json.begin(), args_json.end(), &reader);
  const auto message = [](const std::string& what) {
    return "コマンド desktop_save の引数 " + what + " が不正です";
  };
  if (!ok) return message(reader.error.empty() ? "args" : reader.error);
  if (!reader.has_name) return message("name");
  if (reader.has_bytes == reader.has_base64) return message("bytes");
  return std::move(reader.args);
}

}  // namespace zelvo::host
