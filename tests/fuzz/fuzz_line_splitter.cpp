// The engine output line splitter: any byte stream, read in chunks of any size, splits into
// lines whose lengths add up to the stream, with the stored part and the UTF-8 verdict exact.
#include <cstdint>
#include <cstring>
#include <string_view>

#include "readers.hpp"
#include "utf8.hpp"

using namespace zelvo::engine;

namespace {

class ChunkedStream final : public InputStream {
 public:
  ChunkedStream(std::string_view data, std::size_t chunk) : data_(data), chunk_(chunk) {}
  std::ptrdiff_t read(char* buffer, std::size_t size) override {
    std::size_t n = std::min({size, chunk_, data_.size()});
    std::memcpy(buffer, data_.data(), n);
    data_.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }
  void cancel() override {}

 private:
  std::string_view data_;
  std::size_t chunk_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cap = data[0] % 64;        // how much of each line is kept
  const std::size_t chunk = 1 + data[1] * 37;  // bytes per read, 1 to 9436
  std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
  ChunkedStream in(stream, chunk);
  detail::LineSplitter splitter(in, cap);
  detail::LineSplitter::Line line;
  std::size_t at = 0;
  while (splitter.next(line)) {
    std::string_view whole = stream.substr(at, line.length);
    if (line.length == 0 || whole.size() != line.length) __builtin_trap();
    const bool last = at + line.length == stream.size();
    if (!last && whole.back() != '\n') __builtin_trap();
    if (whole.substr(0, line.length - 1).find('\n') != std::string_view::npos) __builtin_trap();
    if (line.bytes != whole.substr(0, cap)) __builtin_trap();
    if (line.valid_utf8 != detail::is_valid_utf8(whole)) __builtin_trap();
    at += line.length;
  }
  if (at != stream.size()) __builtin_trap();
  return 0;
}
