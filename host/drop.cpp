/*
 * Checks what was dropped on the window and builds the JavaScript text that reports it to the
 * page. read_drop tests the path count, extension, file type and size in that order; the first
 * failure becomes an error payload, otherwise the file's bytes are spelled out as a JSON number
 * array. drop_limit decides both which files are read and whether the window comes forward, so the
 * two agree. The script builders paste their argument into the source unchanged, so a payload must
 * already be valid JSON. Nothing is kept between calls.
 */
#include "drop.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "text_util.h"

namespace zelvo::host {
namespace {

struct DropExtension {
  std::string_view extension;
  std::uint64_t limit;
};

// Written in lower case without the dot, the form drop_limit compares against.
constexpr std::array kDropExtensions{
    DropExtension{"sgf", kRecordDropLimit}, DropExtension{"ngf", kRecordDropLimit},
    DropExtension{"ugf", kRecordDropLimit}, DropExtension{"ugi", kRecordDropLimit},
    DropExtension{"gib", kRecordDropLimit}, DropExtension{"mgt", kRecordDropLimit},
    DropExtension{"png", kImageDropLimit},  DropExtension{"jpg", kImageDropLimit},
    DropExtension{"jpeg", kImageDropLimit}, DropExtension{"webp", kImageDropLimit},
};

std::string number_text(double value) {
  // Unlike printf, dump() ignores the locale, so the decimal sign stays a point; a non-finite
  // value becomes null and the payload still parses.
  return nlohmann::json(value).dump();
}

std::string error_payload(std::string_view message, double x, double y) {
  return "{\"error\":" + json_string(message) + ",\"x\":" + number_text(x) +
         ",\"y\":" + number_text(y) + "}";
}

// Reads at most `limit` + 1 bytes; an error message on failure.
std::optional<std::string> read_at_most(const std::string& path, std::uint64_t limit,
                                        std::string& out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return system_message(errno);
  // The extra byte tells a file exactly at its limit from a larger one: with 2097152, a result of
  // 2097153 bytes makes read_drop refuse the file without reading the rest.
  const std::uint64_t wanted = limit + 1;
  out.resize(static_cast<std::size_t>(wanted));
  std::uint64_t have = 0;
  while (have < wanted) {
    const ssize_t n = ::read(fd, out.data() + have, static_cast<std::size_t>(wanted - have));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first because close may overwrite errno.
      const int error = errno;
      ::close(fd);
      return system_message(error);
    }
    if (n == 0) break;
    have += static_cast<std::uint64_t>(n);
  }
  ::close(fd);
  out.resize(static_cast<std::size_t>(have));
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> drop_limit(std::string_view path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  // The extension includes its dot, so "game." yields just "." and is refused, while "Game.SGF"
  // goes on as "SGF" and is lowered to "sgf".
  if (extension.size() < 2 || !is_valid_utf8(extension)) return std::nullopt;
  std::string lower = extension.substr(1);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& entry : kDropExtensions) {
    if (lower == entry.extension) return entry.limit;
  }
  return std::nullopt;
}

bool drop_brings_forward(const std::vector<std::string>& paths) {
  return paths.size() == 1 && drop_limit(paths.front()).has_value();
}

std::string drag_script(DragPhase phase) {
  const char* name = phase == DragPhase::kEnter  ? "\"enter\""
                     : phase == DragPhase::kDrop ? "\"drop\""
                                                 : "\"leave\"";
  // The second handler runs only when the first is absent or returns a falsy value.
  return std::string("window.RoveImageImport?.nativeDrag(") + name +
         ") || window.Vennor?.nativeDrag(" + name + ");";
}

std::string read_drop(const std::vector<std::string>& paths, double x, double y) {
  if (paths.size() != 1) return error_payload(kDropOneFile, x, y);
  const std::string& path = paths.front();
  const auto limit = drop_limit(path);
  if (!limit) return error_payload(kDropUnsupported, x, y);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return error_payload(kDropNotAFile, x, y);
  std::string bytes;
  if (auto failure = read_at_most(path, *limit, bytes)) return error_payload(*failure, x, y);
  if (bytes.size() > *limit) return error_payload(kDropTooLarge, x, y);

  std::string name = std::filesystem::path(path).filename().string();
  if (name.empty() || !is_valid_utf8(name)) name = "rove.sgf";
  std::string json;
  // A byte takes at most three digits and a comma, so four characters each avoid regrowing the
  // string; a 25 MiB image reserves about 100 MiB.
  json.reserve(bytes.size() * 4 + name.size() + 64);
  json += "{\"bytes\":[";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) json += ',';
    // Plain char may be signed; without the cast, byte 0xFF could come out as -1 instead of 255.
    json += std::to_string(static_cast<unsigned char>(bytes[i]));
  }
  json += "],\"name\":" + json_string(name) + ",\"x\":" + number_text(x) +
          ",\"y\":" + number_text(y) + "}";
  return json;
}

std::string drop_script(const std::string& payload_json) {
  return "(()=>{const p=" + payload_json +
         ";window.RoveImageImport?.nativeDrop(p) || window.Vennor?.nativeDrop(p);})();";
}

}  // namespace zelvo::host
