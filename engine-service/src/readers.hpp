// The two reader threads of an engine process: standard output becomes "gtp" events, standard
// error "log" events, both through the process's bounded queue. The threads belong to an
// EngineOutput, which the slot keeps as long as it keeps the process's events.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "event_queue.hpp"
#include "zelvo/engine/process.hpp"
#include "zelvo/engine/texts.hpp"

namespace zelvo::engine::detail {

inline constexpr std::size_t kReadBuffer = 8192;
inline constexpr std::size_t kMaxStdoutLine = 4'194'304;  // bytes, terminator excluded
inline constexpr std::size_t kMaxStderrChars = 4000;      // characters kept of a stderr line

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

// The output side of one engine process: its event queue and the two reader threads that fill
// it. The readers end at the end of their pipe; after a line they cannot deliver they queue a
// "log" notice that says why (line_too_long, stdout_not_utf8 or stderr_not_utf8, said with
// `texts`) and read on without delivering anything, so that the engine never writes into a
// closed pipe (which would kill it with SIGPIPE). Destroying the EngineOutput
// drops the queued events, stops both readers wherever they are (waiting for the queue, or in
// the middle of a line while some process still holds the pipe) and joins them.
class EngineOutput {
 public:
  EngineOutput(std::unique_ptr<InputStream> out, std::unique_ptr<InputStream> err,
               std::shared_ptr<const Texts> texts, std::size_t capacity = kQueueCapacity);
  ~EngineOutput();
  EngineOutput(const EngineOutput&) = delete;
  EngineOutput& operator=(const EngineOutput&) = delete;

  // Takes up to `max` events without waiting.
  std::vector<QueuedEvent> take(std::size_t max = kPollBatch) { return queue_.take(max); }
  // True once the standard output reader has met the end of its pipe and every line it read
  // has been taken: nothing the process printed is still to come.
  bool output_taken() const { return stdout_ended_.load() && queue_.size() == 0; }

 private:
  void stop();

  EventQueue queue_;
  const std::shared_ptr<const Texts> texts_;
  std::unique_ptr<InputStream> out_, err_;
  std::thread out_reader_, err_reader_;
  std::atomic<bool> stdout_ended_{false};
};

// Reader threads started and not yet joined, in this process (tests look at it).
std::size_t live_readers();

}  // namespace zelvo::engine::detail
