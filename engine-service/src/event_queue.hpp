// The bounded event queue of one engine process: two reader threads send, the slot receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

#include "zelvo/engine/service.hpp"

namespace zelvo::engine::detail {

inline constexpr std::size_t kQueueCapacity = 5000;
inline constexpr std::size_t kPollBatch = 512;

struct QueuedEvent {
  EngineEvent event;
  std::chrono::steady_clock::time_point queued_at;  // for latency measurements
};

class EventQueue {
 public:
  explicit EventQueue(std::size_t capacity = kQueueCapacity) : capacity_(capacity) {}

  // Sender side: waits while the queue is full. Returns false (dropping the event) once the
  // receiver is gone, which tells the reader to stop.
  bool push(EngineEvent event);
  // Receiver side: takes up to `max` events without waiting.
  std::vector<QueuedEvent> take(std::size_t max = kPollBatch);
  // The receiver is dropped: queued events are discarded and blocked senders wake up and stop.
  void close();
  bool closed() const;
  std::size_t size() const;

 private:
  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable not_full_;
  std::deque<QueuedEvent> events_;
  bool closed_ = false;
};

}  // namespace zelvo::engine::detail
