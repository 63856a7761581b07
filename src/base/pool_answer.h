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

namespace murmelo {

// Starts `work` on the runtime's pool.
template <typename T>
std::future<T> start_on_pool(Runtime& runtime, std::function<T(std::stop_token)> work, T fallback) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> answer = promise->get_future();
  const bool posted =
      runtime.post([promise, work = std::move(work), fallback](std::stop_token stop) {
        // Work that ends abnormally counts as failed; it must not take the pool's thread with it.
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
