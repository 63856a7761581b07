#pragma once

// A clock that only moves when the test says so. Waiters poll it briefly in real time, so advancing
// wakes them within a millisecond or two.

#include <atomic>

#include "base/clock.h"

namespace murmelo::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::int64_t start_ms = 1'700'000'000'000) : wall_(start_ms), mono_(1'000'000) {}

  std::int64_t now_ms() const override { return wall_.load(); }
  std::int64_t monotonic_ms() const override { return mono_.load(); }

  void advance(Millis d) {
    wall_ += d.count();
    mono_ += d.count();
  }
  void set_now_ms(std::int64_t ms) { wall_ = ms; }

  // Number of waits in progress (tests advance once a task is known to be waiting).
  int waiters() const { return waiters_.load(); }

  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                  std::int64_t deadline_ms, const std::function<bool()>& ready,
                  std::stop_token stop = {}) override;

 private:
  std::atomic<std::int64_t> wall_;
  std::atomic<std::int64_t> mono_;
  std::atomic<int> waiters_{0};
};

// Waits in real time (bounded) until `condition` holds; for tests that watch other threads.
bool eventually(const std::function<bool()>& condition, Millis limit = Millis(5000));

}  // namespace murmelo::testing
