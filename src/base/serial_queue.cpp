#include "base/serial_queue.h"

#include <iostream>
#include <utility>

namespace murmelo {

SerialQueue::SerialQueue(Runtime& runtime) : jobs_(std::make_shared<Channel<Job>>()) {
  runtime.spawn([jobs = jobs_](std::stop_token stop) {
    while (true) {
      std::optional<Job> job = jobs->receive(stop);
      // At shutdown the jobs still waiting are dropped, not run.
      if (!job || stop.stop_requested()) break;
      // One job that fails must not take the later ones with it.
      if (run_guarded([&] { (*job)(stop); })) {
        std::cerr << "murmelo: a queued action ended by an exception\n" << std::flush;
      }
    }
    jobs->close();
  });
}

SerialQueue::~SerialQueue() {
  jobs_->close();
}

bool SerialQueue::post(Job job) {
  return jobs_->send(std::move(job));
}

}  // namespace murmelo
