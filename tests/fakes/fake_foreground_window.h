#pragma once

// The foreground window for unit tests: whatever the test sets, or none.

#include <mutex>
#include <optional>

#include "platform/foreground_window.h"

namespace murmelo::testing {

class FakeForegroundWindow final : public platform::ForegroundWindow {
 public:
  std::optional<platform::WindowInfo> current() override {
    std::lock_guard lock(mutex_);
    ++queries_;
    return window_;
  }
  void set(std::optional<platform::WindowInfo> window) {
    std::lock_guard lock(mutex_);
    window_ = std::move(window);
  }
  int queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
  }

 private:
  mutable std::mutex mutex_;
  std::optional<platform::WindowInfo> window_;
  int queries_ = 0;
};

}  // namespace murmelo::testing
