/*
 * Senders sleep on one condition variable while the deque is full; taking a batch or closing the
 * queue wakes them.
 */
#include "event_queue.hpp"

namespace zelvo::engine::detail {

bool EventQueue::push(EngineEvent event) {
  std::unique_lock lock(mutex_);
  not_full_.wait(lock, [&] { return closed_ || events_.size() < capacity_; });
  // Closing also ends the wait, so this comes first: a closed queue refuses events even when it
  // has room.
  if (closed_) return false;
  events_.push_back({std::move(event), std::chrono::steady_clock::now()});
  return true;
}

std::vector<QueuedEvent> EventQueue::take(std::size_t max) {
  std::vector<QueuedEvent> out;
  {
    std::lock_guard lock(mutex_);
    std::size_t n = std::min(max, events_.size());
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(std::move(events_.front()));
      events_.pop_front();
    }
  }
  // One batch can free room for several senders.
  if (!out.empty()) not_full_.notify_all();
  return out;
}

void EventQueue::close() {
  std::deque<QueuedEvent> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    // Swapped out so that the discarded events are destroyed after the mutex is released.
    dropped.swap(events_);
  }
  not_full_.notify_all();
}

bool EventQueue::closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t EventQueue::size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

}  // namespace zelvo::engine::detail
