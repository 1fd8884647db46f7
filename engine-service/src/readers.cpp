/*
 * Turns the standard output and standard error of an engine into events on one shared queue, with
 * one thread per pipe. Each thread loops over LineSplitter::next, checks the line and pushes it; a
 * push that fails ends the thread, and a line that cannot be delivered leads to a notice and then
 * to drain. EngineOutput starts both threads, and its stop closes the queue and cancels the
 * streams before it joins them.
 */
#include "readers.hpp"

#include <atomic>
#include <cstring>

#include "utf8.hpp"

namespace zelvo::engine::detail {

namespace {

std::atomic<std::size_t> live_count{0};

// Strips one trailing "\n" and then one trailing "\r" from a fully stored line.
std::size_t stripped_length(const LineSplitter::Line& line) {
  std::size_t n = line.length;
  if (n > line.bytes.size()) return n;  // not stored whole: far beyond any terminator question
  if (n > 0 && line.bytes[n - 1] == '\n') --n;
  if (n > 0 && line.bytes[n - 1] == '\r') --n;
  return n;
}

// Reads and discards the rest of the stream, until its end or until the queue is closed.
void drain(InputStream& in, const EventQueue& queue) {
  char buf[kReadBuffer];
  while (in.read(buf, sizeof buf) > 0) {
    if (queue.closed()) return;
  }
}

void read_stdout(EventQueue& queue, InputStream& in, const Texts& texts) {
  LineSplitter splitter(in, kMaxStdoutLine + 2);
  LineSplitter::Line line;
  while (splitter.next(line)) {
    Text notice;
    std::size_t n = stripped_length(line);
    if (!line.valid_utf8) {
      notice = Text::stdout_not_utf8;
    } else if (n > kMaxStdoutLine) {
      notice = Text::line_too_long;
    } else {
      // Here n is at most kMaxStdoutLine, so the line was stored whole and resize only cuts the
      // terminator. The push moves the bytes away; next clears the string before it is filled
      // again.
      line.bytes.resize(n);
      if (!queue.push({EngineEvent::Type::gtp, std::move(line.bytes)})) return;
      continue;
    }
    if (queue.push({EngineEvent::Type::log, texts.say(notice)})) drain(in, queue);
    return;
  }
}

void read_stderr(EventQueue& queue, InputStream& in, const Texts& texts) {
  // 4000 characters take at most 16,000 bytes; 2 more keep a terminator of a shorter line.
  LineSplitter splitter(in, kMaxStderrChars * 4 + 2);
  LineSplitter::Line line;
  while (splitter.next(line)) {
    if (!line.valid_utf8) {
      if (queue.push({EngineEvent::Type::log, texts.say(Text::stderr_not_utf8)})) {
        drain(in, queue);
      }
      return;
    }
    std::size_t n = std::min(stripped_length(line), line.bytes.size());
    std::string_view text(line.bytes.data(), n);
    // A line cut at 16,002 bytes may end inside a character, but those bytes hold at least 4000
    // whole ones, so this cut also drops the broken tail.
    text = text.substr(0, prefix_bytes(text, kMaxStderrChars));
    if (!queue.push({EngineEvent::Type::log, std::string(text)})) return;
  }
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
    // One validator runs across all chunks of a line, so a character split between two reads still
    // counts as valid.
    utf8.feed(chunk);
    if (line.bytes.size() < cap_) line.bytes.append(chunk.substr(0, cap_ - line.bytes.size()));
    line.length += take;
    pos_ += take;
    if (nl) break;
  }
  line.valid_utf8 = utf8.complete();
  return any;
}

EngineOutput::EngineOutput(std::unique_ptr<InputStream> out, std::unique_ptr<InputStream> err,
                           std::shared_ptr<const Texts> texts, std::size_t capacity)
    : queue_(capacity), texts_(std::move(texts)), out_(std::move(out)), err_(std::move(err)) {
  out_reader_ = std::thread([this] {
    read_stdout(queue_, *out_, *texts_);
    // Set after the last push, so output_taken cannot report the end while a line is still on its
    // way to the queue.
    stdout_ended_.store(true);
  });
  ++live_count;
  try {
    err_reader_ = std::thread(read_stderr, std::ref(queue_), std::ref(*err_), std::cref(*texts_));
    ++live_count;
  } catch (...) {
    // The destructor does not run when the constructor throws, and destroying a joinable
    // std::thread ends the program, so the first reader is joined here.
    stop();
    throw;
  }
}

EngineOutput::~EngineOutput() {
  stop();
}

void EngineOutput::stop() {
  queue_.close();  // wakes a reader waiting for room
  out_->cancel();  // and one waiting for bytes
  err_->cancel();
  for (std::thread* reader : {&out_reader_, &err_reader_}) {
    if (!reader->joinable()) continue;
    reader->join();
    --live_count;
  }
}

std::size_t live_readers() {
  return live_count.load();
}

}  // namespace zelvo::engine::detail
