#pragma once

// Jobs that must run one at a time and in the order they were posted, off the caller's thread:
// the shortcut actions, which may wait seconds for a microphone and must never hold up the main
// loop, and whose release must never overtake its press; and the pastes, each of which borrows the
// user's clipboard and must give it back before the next one borrows it.

#include <functional>
#include <memory>
#include <stop_token>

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

  using Job = std::function<void(std::stop_token)>;

  // Never waits. False once the queue has stopped (the job is dropped). The job's stop token is
  // the runtime's: a job that waits ends its wait at shutdown.
  bool post(Job job);

 private:
  std::shared_ptr<Channel<Job>> jobs_;
};

}  // namespace murmelo
