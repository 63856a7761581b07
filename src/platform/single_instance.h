#pragma once

// One running copy per user: a second launch asks the first to show its main window, then ends.

#include <functional>

namespace murmelo::platform {

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Returns true when this process is the first instance; `on_second_launch` then runs (on the main
  // loop) whenever another copy starts. Returns false when another instance runs: it has been told
  // to show itself and this process should end.
  virtual bool acquire(std::function<void()> on_second_launch) = 0;
};

}  // namespace murmelo::platform
