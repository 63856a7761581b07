/*
 * Runs work for the rest of the program in two ways: a fixed pool of workers draining one shared
 * queue, and one thread per spawned task, with timers built as spawned tasks that sleep and then
 * post. One mutex guards the queue, the busy count, the spawned list and the shut-down flag;
 * work_cv_ wakes workers and idle_cv_ wakes wait_idle(). Each job passes through run_job(), which
 * catches what escapes and reports it. shutdown() stops the runtime's source and every task's own,
 * joins spawned threads before workers, then drops what is still queued.
 */
#include "base/runtime.h"

#include <atomic>
#include <exception>
#include <iostream>
#include <typeinfo>

#include "base/json.h"

namespace murmelo {

Runtime::Runtime(Clock& clock, std::size_t pool_threads) : clock_(clock) {
  for (std::size_t i = 0; i < pool_threads; ++i) {
    // The jthread's own token goes unused: workers watch stop_, so one request in shutdown()
    // reaches them all.
    workers_.emplace_back([this](std::stop_token) { worker_loop(stop_.get_token()); });
  }
}

Runtime::~Runtime() {
  // A no-op when shutdown() already ran, since it returns at once the second time.
  shutdown();
}

namespace {

// Names the exception without quoting its message: a message may carry a token, a file name or a
// transcript. JSON errors have a number that says enough.
std::string describe(const std::exception& error) {
  if (const auto* json_error = dynamic_cast<const nlohmann::json::exception*>(&error)) {
    return "JSON error " + std::to_string(json_error->id);
  }
  // The text of type_info::name() depends on the implementation; with GCC and Clang it is the
  // mangled name.
  return typeid(error).name();
}

}  // namespace

std::optional<std::string> run_guarded(const std::function<void()>& task) {
  try {
    task();
    return std::nullopt;
  } catch (const std::exception& error) {
    return describe(error);
  } catch (...) {
    return "an exception of unknown type";
  }
}

void Runtime::run_job(const Job& job, std::stop_token stop) {
  const std::optional<std::string> what = run_guarded([&] { job(std::move(stop)); });
  if (!what) return;
  std::cerr << "murmelo: a background task ended by " << *what << '\n' << std::flush;
  // Loaded once, so a concurrent set_failure_sink() cannot change the sink between the check and
  // its use.
  if (EventSink* events = failure_sink_.load()) {
    // A report that itself fails is dropped; standard error has it already.
    (void)run_guarded([events] { emit_status(*events, "error", kJobFailed); });
  }
}

bool Runtime::post(Job job) {
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return false;
    queue_.push_back(std::move(job));
  }
  work_cv_.notify_one();
  return true;
}

void Runtime::worker_loop(std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // After stop a worker still takes jobs while the queue holds any, so jobs queued before
      // shutdown() run, each with a stopped token.
      work_cv_.wait(lock, stop, [&] { return !queue_.empty(); });
      if (queue_.empty()) return;  // stop requested and nothing left to run
      job = std::move(queue_.front());
      queue_.pop_front();
      // Counted busy under the same lock as the pop, so wait_idle() never sees an empty queue
      // while a job is between the queue and its run.
      ++busy_;
    }
    run_job(job, stop);
    job = nullptr;  // what the job holds goes before the runtime counts it as done
    {
      std::lock_guard lock(mutex_);
      --busy_;
    }
    idle_cv_.notify_all();
  }
}

TaskHandle Runtime::spawn(Job task) {
  std::stop_source source;
  std::lock_guard lock(mutex_);
  if (shut_down_) {
    source.request_stop();
    return TaskHandle(source);
  }
  // Joining under mutex_ cannot deadlock: a thread takes the lock for the last time to mark itself
  // done.
  reap_finished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  // The task stops when its own source or the runtime's stops.
  std::thread thread([this, task = std::move(task), source, done]() mutable {
    // Runs at once when stop_ is already stopped, so a task spawned during shutdown still sees its
    // stop.
    std::stop_callback forward(stop_.get_token(), [source]() mutable { source.request_stop(); });
    run_job(task, source.get_token());
    task = nullptr;
    {
      std::lock_guard finished(mutex_);
      // Set under mutex_ so wait_idle() cannot check the flag, miss it, then sleep through the
      // notify.
      done->store(true);
    }
    idle_cv_.notify_all();
  });
  spawned_.push_back(Spawned{source, std::move(thread), done});
  return TaskHandle(source);
}

TaskHandle Runtime::after(Millis delay, std::function<void()> job) {
  return spawn([this, delay, job = std::move(job)](std::stop_token stop) mutable {
    // A false from sleep_for ends the timer without posting; once posted, the job is out of the
    // handle's reach.
    if (!clock_.sleep_for(delay, stop)) return;
    post([job = std::move(job)](std::stop_token) { job(); });
  });
}

void Runtime::reap_finished() {
  for (auto it = spawned_.begin(); it != spawned_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = spawned_.erase(it);
    } else {
      ++it;
    }
  }
}

void Runtime::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_cv_.wait(lock, [&] {
    if (!queue_.empty() || busy_ != 0) return false;
    for (const auto& s : spawned_) {
      if (!s.done->load()) return false;
    }
    return true;
  });
}

void Runtime::shutdown() {
  std::list<Spawned> spawned;
  {
    std::lock_guard lock(mutex_);
    if (shut_down_) return;
    shut_down_ = true;
    // Threads are joined outside the lock, because a finishing task locks mutex_ to mark itself
    // done.
    spawned.swap(spawned_);
  }
  stop_.request_stop();
  work_cv_.notify_all();
  for (auto& s : spawned) {
    s.source.request_stop();
    if (s.thread.joinable()) s.thread.join();
  }
  for (auto& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  // The queue can still hold jobs here only when the pool has no workers; clearing drops them and
  // what they capture.
  std::lock_guard lock(mutex_);
  queue_.clear();
}

}  // namespace murmelo
