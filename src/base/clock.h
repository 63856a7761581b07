#pragma once

// Time as the program sees it. Everything that waits asks a Clock, so tests can move time forward
// instead of sleeping through the real timeouts.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>

namespace murmelo {

using Millis = std::chrono::milliseconds;

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds since the Unix epoch (UTC): the timestamps of files, rows and messages.
  virtual std::int64_t now_ms() const = 0;
  // A monotonic timeline in milliseconds, for intervals and deadlines.
  virtual std::int64_t monotonic_ms() const = 0;

  // Waits on `cv` (with `lock` held by the caller) until `ready()` is true, the monotonic
  // `deadline_ms` has passed, or `stop` is requested. Returns ready() as seen last.
  virtual bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                          std::int64_t deadline_ms, const std::function<bool()>& ready,
                          std::stop_token stop = {}) = 0;

  // Sleeps for `duration`; returns false when `stop` cut the sleep short.
  bool sleep_for(Millis duration, std::stop_token stop = {});
};

// The real clock of the process.
class SystemClock final : public Clock {
 public:
  std::int64_t now_ms() const override;
  std::int64_t monotonic_ms() const override;
  bool wait_until(std::unique_lock<std::mutex>& lock, std::condition_variable_any& cv,
                  std::int64_t deadline_ms, const std::function<bool()>& ready,
                  std::stop_token stop = {}) override;
};

// The clock used by the running program; components take a Clock& so tests can pass another.
Clock& system_clock();

}  // namespace murmelo
