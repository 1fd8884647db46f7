// The two reader threads of an engine process: standard output becomes "gtp" events, standard
// error "log" events, both through the slot's bounded queue.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "event_queue.hpp"
#include "zelvo/engine/process.hpp"

namespace zelvo::engine::detail {

inline constexpr std::size_t kReadBuffer = 8192;
inline constexpr std::size_t kMaxStdoutLine = 4'194'304;  // bytes, terminator excluded
inline constexpr std::size_t kMaxStderrChars = 4000;      // characters kept of a stderr line
inline constexpr std::string_view kLineTooLong = "解析応答が長すぎます";
// Why a stream is no longer read. Its output is still drained, so the engine keeps running.
inline constexpr std::string_view kStdoutNotUtf8 =
    "エンジンの出力がUTF-8ではないため、以後の解析応答を読みません";
inline constexpr std::string_view kStderrNotUtf8 =
    "エンジンのログ出力がUTF-8ではないため、以後のログを読みません";

// Splits a stream into lines ("\n"-terminated, or the rest at the end of the stream), reading
// through a fixed buffer. Stores at most `store_cap` bytes of each line but validates all of it
// as UTF-8 and counts all of it, so a huge line costs no more memory than the cap.
class LineSplitter {
 public:
  struct Line {
    std::string bytes;       // the first store_cap bytes of the line, terminator included
    std::size_t length = 0;  // full length, terminator included
    bool valid_utf8 = true;
  };
  LineSplitter(InputStream& in, std::size_t store_cap) : in_(in), cap_(store_cap) {}
  // Reads the next line; false at the end of the stream (or on a read error) with nothing read.
  bool next(Line& line);

 private:
  InputStream& in_;
  const std::size_t cap_;
  char buf_[kReadBuffer];
  std::size_t pos_ = 0, len_ = 0;
};

// Starts the two detached reader threads. They end at the end of their pipe or when the queue's
// receiver is closed; each closes its pipe when it ends. After a line they cannot deliver they
// queue a "log" notice that says why and read on without delivering anything, so that the engine
// never writes into a closed pipe (which would kill it with SIGPIPE).
void start_readers(std::shared_ptr<EventQueue> queue, std::unique_ptr<InputStream> out,
                   std::unique_ptr<InputStream> err);

// Reader threads still running in this process (for tests and orderly shutdown).
std::size_t live_readers();
// Waits up to `timeout` for every reader thread to end; true when none is left.
bool wait_for_readers(std::chrono::milliseconds timeout);

}  // namespace zelvo::engine::detail
