/*
 * Gives tests a clock that moves only when told, plus a real-time poll for conditions met on other
 * threads. `wait_until` counts itself in `waiters_` while it waits, so a test can advance time
 * only once a task is known to be waiting.
 */
#include "support/fake_clock.h"

#include <thread>

namespace murmelo::testing {

// Waits in real 1 ms slices until `ready`, a stop request, or the fake monotonic time reaching
// `deadline_ms`. The result is `ready()` read once more, so a timeout or stop returns false unless
// the condition also holds.
bool FakeClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                           std::int64_t deadline_ms, const std::function<bool()>& ready,
                           std::stop_token stop) {
  // Counted before the first check, so `waiters()` already shows this wait once the caller is
  // inside it.
  ++waiters_;
  while (!ready() && !stop.stop_requested() && monotonic_ms() < deadline_ms) {
    // The short real-time slice lets `advance` take effect within a millisecond or two without
    // notifying `cv`.
    cv.wait_for(lock, stop, std::chrono::milliseconds(1), ready);
  }
  --waiters_;
  return ready();
}

// Polls every 2 ms against the real steady clock and returns false once `limit` has passed without
// `condition` holding.
bool eventually(const std::function<bool()>& condition, Millis limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace murmelo::testing
