#pragma once

// The task runtime: plain functions on threads.
// - post(): short jobs (a database write, a clipboard round trip, a keystroke) on a small fixed
// pool.
// - spawn(): anything that waits long (a recording task, the account loop, the sign-in listener)
// gets a
//   thread of its own, so it can never starve the pool.
// - after(): a one-shot timer on the runtime's clock.
// Every job receives a stop token; shutdown() requests stop everywhere and joins every thread, so
// no task outlives the runtime. An exception that escapes a job, task or timer ends only that job:
// it is logged on standard error (its kind, never its text, which may quote a token or a
// transcript) and, when a sink is set, reported as `status` "error".

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/events.h"

namespace murmelo {

using Job = std::function<void(std::stop_token)>;

// Runs `task`, catching whatever escapes it, so that a failure ends only that task. Returns what
// escaped, named by its kind and never by its text (which may quote a token, a file name or a
// transcript), or nothing when the task ended normally. Every place that runs work on behalf of
// others goes through here and decides itself what to report.
std::optional<std::string> run_guarded(const std::function<void()>& task);

// Cancels a timer or a spawned task. Dropping the handle does not cancel.
class TaskHandle {
 public:
  TaskHandle() = default;
  explicit TaskHandle(std::stop_source source) : source_(std::move(source)) {}
  void cancel() { source_.request_stop(); }
  bool cancelled() const { return source_.stop_requested(); }

 private:
  std::stop_source source_{std::nostopstate};
};

class Runtime {
 public:
  explicit Runtime(Clock& clock = system_clock(), std::size_t pool_threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Clock& clock() { return clock_; }

  // Queues a short job on the pool. Returns false after shutdown (the job is dropped).
  bool post(Job job);

  // Runs `task` on a thread of its own. The token stops at cancel() or shutdown().
  TaskHandle spawn(Job task);

  // Runs `job` on the pool once `delay` has passed on the clock, unless cancelled first.
  TaskHandle after(Millis delay, std::function<void()> job);

  // Requests stop for every job and task and joins all threads. Safe to call twice.
  void shutdown();

  // Waits until the pool is idle and no spawned task runs (tests use this to settle).
  void wait_idle();

  // Where an exception that escaped a job is reported besides standard error; null: nowhere. The
  // sink must outlive the runtime's jobs.
  void set_failure_sink(EventSink* events) { failure_sink_.store(events); }

  // What the user is told when a job ended by an exception.
  static constexpr const char* kJobFailed =
      "Something went wrong inside Murmelo; please try again.";

 private:
  void worker_loop(std::stop_token stop);
  void reap_finished();
  // Runs one job through run_guarded() and reports what escaped it.
  void run_job(const Job& job, std::stop_token stop);

  struct Spawned {
    std::stop_source source;
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };

  Clock& clock_;
  std::stop_source stop_;
  std::mutex mutex_;
  std::condition_variable_any work_cv_;
  std::condition_variable_any idle_cv_;
  std::deque<Job> queue_;
  std::size_t busy_ = 0;
  std::vector<std::jthread> workers_;
  std::list<Spawned> spawned_;
  bool shut_down_ = false;
  std::atomic<EventSink*> failure_sink_{nullptr};
};

}  // namespace murmelo
