#pragma once

// Work handed to the runtime's pool whose caller wants its answer: later (a future) or now. The
// answer is the given fallback when the pool is gone, the work is dropped at shutdown, or it ends
// abnormally, so a caller never waits forever nor sees an exception.

#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <utility>

#include "base/runtime.h"
#include "base/serial_queue.h"

namespace murmelo {

namespace pool_answer_detail {

// Hands `work` to `post` (the pool's or a queue's); the future has the fallback when it was not
// taken.
template <typename T, typename Post>
std::future<T> start_with(Post post, std::function<T(std::stop_token)> work, T fallback) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> answer = promise->get_future();
  const bool posted = post([promise, work = std::move(work), fallback](std::stop_token stop) {
    // Work that ends abnormally counts as failed; it must not take the thread with it.
    T value = fallback;
    (void)run_guarded([&] { value = work(stop); });
    promise->set_value(std::move(value));
  });
  if (!posted) {
    std::promise<T> dropped;
    dropped.set_value(fallback);
    return dropped.get_future();
  }
  return answer;
}

}  // namespace pool_answer_detail

// Starts `work` on the runtime's pool.
template <typename T>
std::future<T> start_on_pool(Runtime& runtime, std::function<T(std::stop_token)> work, T fallback) {
  return pool_answer_detail::start_with<T>(
      [&runtime](auto job) { return runtime.post(std::move(job)); }, std::move(work),
      std::move(fallback));
}

// Starts `work` on `queue`, after every job posted there before it.
template <typename T>
std::future<T> start_in_order(SerialQueue& queue, std::function<T(std::stop_token)> work,
                              T fallback) {
  return pool_answer_detail::start_with<T>(
      [&queue](auto job) { return queue.post(std::move(job)); }, std::move(work),
      std::move(fallback));
}

template <typename T>
T answer_of(std::future<T>& answer, T fallback) {
  // A job dropped at shutdown breaks the promise rather than leaving us waiting.
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fallback;
  }
}

// Runs `work` on the runtime's pool and waits for its answer.
template <typename T>
T on_pool(Runtime& runtime, std::function<T(std::stop_token)> work, T fallback) {
  std::future<T> answer = start_on_pool(runtime, std::move(work), fallback);
  return answer_of(answer, fallback);
}

}  // namespace murmelo
