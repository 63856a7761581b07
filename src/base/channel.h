#pragma once

// An unbounded multi-producer channel: senders never block, the receiver waits for the next value or
// for the channel to close. Audio flows through these from capture to recording to recognition.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "base/clock.h"

namespace murmelo {

template <typename T>
class Channel {
 public:
  // Returns false when the channel is closed; the value is dropped then.
  bool send(T value) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(value));
    }
    cv_.notify_all();
    return true;
  }

  // After close, receivers still drain what was sent before, then get nothing.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Blocks until a value arrives, the channel is closed and drained, or `stop` is requested.
  std::optional<T> receive(std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, stop, [&] { return !queue_.empty() || closed_; });
    return pop_locked();
  }

  enum class Outcome { kValue, kTimeout, kClosed };
  struct Timed {
    Outcome outcome;
    std::optional<T> value;
  };

  // Like receive, but gives up when `timeout` passes on `clock`.
  Timed receive_for(Millis timeout, Clock& clock = system_clock(), std::stop_token stop = {}) {
    std::unique_lock lock(mutex_);
    const std::int64_t deadline = clock.monotonic_ms() + timeout.count();
    clock.wait_until(lock, cv_, deadline, [&] { return !queue_.empty() || closed_; }, stop);
    if (!queue_.empty()) return {Outcome::kValue, pop_locked()};
    if (closed_) return {Outcome::kClosed, std::nullopt};
    return {Outcome::kTimeout, std::nullopt};
  }

  // Takes a waiting value without blocking.
  std::optional<T> try_receive() {
    std::lock_guard lock(mutex_);
    return pop_locked();
  }

 private:
  std::optional<T> pop_locked() {
    if (queue_.empty()) return std::nullopt;
    T value = std::move(queue_.front());
    queue_.pop_front();
    return value;
  }

  mutable std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<T> queue_;
  bool closed_ = false;
};

template <typename T>
using ChannelPtr = std::shared_ptr<Channel<T>>;

template <typename T>
ChannelPtr<T> make_channel() {
  return std::make_shared<Channel<T>>();
}

}  // namespace murmelo
