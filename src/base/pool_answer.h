#pragma once

// Work handed to a serial queue whose caller wants its answer later (a future). The answer is the
// given fallback when the queue has stopped, the work is dropped at shutdown, or it ends
// abnormally, so a caller never waits forever nor sees an exception.

#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <utility>

#include "base/runtime.h"
#include "base/serial_queue.h"

namespace murmelo {

// Starts `work` on `queue`, after every job posted there before it.
template <typename T>
std::future<T> start_in_order(SerialQueue& queue, std::function<T(std::stop_token)> work,
                              T fallback) {
  auto promise = std::make_shared<std::promise<T>>();
  std::future<T> answer = promise->get_future();
  const bool posted = queue.post([promise, work = std::move(work), fallback](std::stop_token stop) {
    // Work that ends abnormally counts as failed; it must not take the queue's thread with it.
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

}  // namespace murmelo
