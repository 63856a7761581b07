/*
 * The real clock, built on std::chrono: wall time comes from system_clock, intervals from
 * steady_clock, and waits use condition_variable_any with a stop token. Clock::sleep_for is
 * written on top of the virtual wait_until, so a test clock's waiting also governs every sleep.
 */
#include "base/clock.h"

namespace murmelo {

bool Clock::sleep_for(Millis duration, std::stop_token stop) {
  // A local mutex and condition variable that nothing notifies, with a predicate that is never
  // true, so only the deadline or `stop` ends the wait.
  std::mutex mutex;
  std::condition_variable_any cv;
  std::unique_lock lock(mutex);
  const std::int64_t deadline = monotonic_ms() + duration.count();
  wait_until(lock, cv, deadline, [] { return false; }, stop);
  // The result reflects only `stop`, so a stop requested just after the deadline passes still
  // reports false.
  return !stop.stop_requested();
}

std::int64_t SystemClock::now_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::monotonic_ms() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SystemClock::wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                             std::int64_t deadline_ms, const std::function<bool()>& ready,
                             std::stop_token stop) {
  // deadline_ms is read as milliseconds on steady_clock's epoch, matching monotonic_ms; it must
  // come from monotonic_ms, not from now_ms.
  const auto deadline = std::chrono::steady_clock::time_point(std::chrono::milliseconds(deadline_ms));
  // condition_variable_any wakes on a stop request by itself.
  return cv.wait_until(lock, stop, deadline, ready);
}

Clock& system_clock() {
  // A function-local static: it is built once, on the first call, and the language makes that
  // initialisation thread-safe.
  static SystemClock clock;
  return clock;
}

}  // namespace murmelo
