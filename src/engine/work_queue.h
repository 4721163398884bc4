#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>

namespace keepframe {

// A queue between threads. Receivers wait for an item or for the queue to
// be closed. A bounded queue makes its senders wait while it holds
// `capacity` items, so a slow receiver never faces a backlog it would have
// to work off before it can stop; lifting the bound lets senders finish.
template <typename T>
class WorkQueue {
 public:
  WorkQueue() = default;
  explicit WorkQueue(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

  void push(T item) {
    {
      std::unique_lock lock(mutex_);
      room_.wait(lock, [&] { return items_.size() < capacity_; });
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
  }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ready_.notify_all();
  }

  // Senders no longer wait for room: for winding down, when the receiver
  // stops taking items.
  void liftBound() {
    {
      std::lock_guard lock(mutex_);
      capacity_ = std::numeric_limits<size_t>::max();
    }
    room_.notify_all();
  }

  // The next item; none once the queue is closed and empty.
  std::optional<T> pop() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty() || closed_; });
    return takeLocked();
  }

  // The next item, or none when `timeout` passes first.
  std::optional<T> popFor(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, timeout, [&] { return !items_.empty() || closed_; });
    return takeLocked();
  }

  // Whatever is queued right now, without waiting.
  std::optional<T> tryPop() {
    std::lock_guard lock(mutex_);
    return takeLocked();
  }

  size_t size() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }

 private:
  std::optional<T> takeLocked() {
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    room_.notify_one();
    return item;
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<T> items_;
  size_t capacity_ = std::numeric_limits<size_t>::max();
  bool closed_ = false;
};

}  // namespace keepframe
