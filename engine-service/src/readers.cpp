#include "readers.hpp"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "utf8.hpp"

namespace zelvo::engine::detail {

namespace {

std::mutex live_mutex;
std::condition_variable live_changed;
std::size_t live_count = 0;

struct LiveReader {
  LiveReader() {
    std::lock_guard lock(live_mutex);
    ++live_count;
  }
  ~LiveReader() {
    std::lock_guard lock(live_mutex);
    --live_count;
    live_changed.notify_all();
  }
  LiveReader(const LiveReader&) = delete;
  LiveReader& operator=(const LiveReader&) = delete;
};

// Strips one trailing "\n" and then one trailing "\r" from a fully stored line.
std::size_t stripped_length(const LineSplitter::Line& line) {
  std::size_t n = line.length;
  if (n > line.bytes.size()) return n;  // not stored whole: far beyond any terminator question
  if (n > 0 && line.bytes[n - 1] == '\n') --n;
  if (n > 0 && line.bytes[n - 1] == '\r') --n;
  return n;
}

// Reads and discards the rest of the stream, until its end or until the slot drops the queue.
void drain(InputStream& in, const EventQueue& queue) {
  char buf[kReadBuffer];
  while (in.read(buf, sizeof buf) > 0) {
    if (queue.closed()) return;
  }
}

void read_stdout(std::shared_ptr<EventQueue> queue, std::unique_ptr<InputStream> in,
                 std::shared_ptr<LiveReader>) {
  LineSplitter splitter(*in, kMaxStdoutLine + 2);
  LineSplitter::Line line;
  while (splitter.next(line)) {
    std::string_view notice;
    std::size_t n = stripped_length(line);
    if (!line.valid_utf8) {
      notice = kStdoutNotUtf8;
    } else if (n > kMaxStdoutLine) {
      notice = kLineTooLong;
    } else {
      line.bytes.resize(n);
      if (!queue->push({EngineEvent::Type::gtp, std::move(line.bytes)})) break;
      continue;
    }
    if (queue->push({EngineEvent::Type::log, std::string(notice)})) drain(*in, *queue);
    break;
  }
  in.reset();  // close the pipe before this reader counts as ended
}

void read_stderr(std::shared_ptr<EventQueue> queue, std::unique_ptr<InputStream> in,
                 std::shared_ptr<LiveReader>) {
  // 4000 characters take at most 16,000 bytes; 2 more keep a terminator of a shorter line.
  LineSplitter splitter(*in, kMaxStderrChars * 4 + 2);
  LineSplitter::Line line;
  while (splitter.next(line)) {
    if (!line.valid_utf8) {
      if (queue->push({EngineEvent::Type::log, std::string(kStderrNotUtf8)})) drain(*in, *queue);
      break;
    }
    std::size_t n = std::min(stripped_length(line), line.bytes.size());
    std::string_view text(line.bytes.data(), n);
    text = text.substr(0, prefix_bytes(text, kMaxStderrChars));
    if (!queue->push({EngineEvent::Type::log, std::string(text)})) break;
  }
  in.reset();
}

}  // namespace

bool LineSplitter::next(Line& line) {
  line.bytes.clear();
  line.length = 0;
  Utf8Validator utf8;
  bool any = false;
  for (;;) {
    if (pos_ == len_) {
      std::ptrdiff_t n = in_.read(buf_, sizeof buf_);
      if (n <= 0) break;
      pos_ = 0;
      len_ = static_cast<std::size_t>(n);
    }
    any = true;
    const char* start = buf_ + pos_;
    const void* nl = std::memchr(start, '\n', len_ - pos_);
    std::size_t take = nl ? static_cast<const char*>(nl) - start + 1 : len_ - pos_;
    std::string_view chunk(start, take);
    utf8.feed(chunk);
    if (line.bytes.size() < cap_) line.bytes.append(chunk.substr(0, cap_ - line.bytes.size()));
    line.length += take;
    pos_ += take;
    if (nl) break;
  }
  line.valid_utf8 = utf8.complete();
  return any;
}

void start_readers(std::shared_ptr<EventQueue> queue, std::unique_ptr<InputStream> out,
                   std::unique_ptr<InputStream> err) {
  auto out_live = std::make_shared<LiveReader>();
  auto err_live = std::make_shared<LiveReader>();
  std::thread(read_stdout, queue, std::move(out), std::move(out_live)).detach();
  std::thread(read_stderr, std::move(queue), std::move(err), std::move(err_live)).detach();
}

std::size_t live_readers() {
  std::lock_guard lock(live_mutex);
  return live_count;
}

bool wait_for_readers(std::chrono::milliseconds timeout) {
  std::unique_lock lock(live_mutex);
  return live_changed.wait_for(lock, timeout, [] { return live_count == 0; });
}

}  // namespace zelvo::engine::detail
