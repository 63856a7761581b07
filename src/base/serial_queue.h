#pragma once

// Jobs that must run one at a time and in the order they were posted, off the caller's thread:
// the shortcut actions, which may wait seconds for a microphone and must never hold up the main
// loop, and whose release must never overtake its press.

#include <functional>
#include <memory>

#include "base/channel.h"
#include "base/runtime.h"

namespace murmelo {

class SerialQueue {
 public:
  // Its one thread is a task of `runtime` and ends with the runtime's shutdown.
  explicit SerialQueue(Runtime& runtime);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  // Never waits. False once the queue has stopped (the job is dropped).
  bool post(std::function<void()> job);

 private:
  std::shared_ptr<Channel<std::function<void()>>> jobs_;
};

}  // namespace murmelo
