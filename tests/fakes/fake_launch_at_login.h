#pragma once

// Launch at login for unit tests: remembers whether it is on, records every call, and can fail.

#include <mutex>
#include <string>
#include <vector>

#include "platform/launch_at_login.h"

namespace murmelo::testing {

class FakeLaunchAtLogin final : public platform::LaunchAtLogin {
 public:
  Status enable() override { return record("enable", true); }
  Status disable() override { return record("disable", false); }
  bool is_enabled() override {
    std::lock_guard lock(mutex_);
    return enabled_;
  }

  // Every later call fails (and changes nothing).
  void fail_calls(bool fail) {
    std::lock_guard lock(mutex_);
    fail_ = fail;
  }
  // "enable" and "disable", in order, with " failed" added when the call failed.
  std::vector<std::string> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  Status record(const std::string& call, bool enabled) {
    std::lock_guard lock(mutex_);
    if (fail_) {
      calls_.push_back(call + " failed");
      return fail("The autostart folder cannot be written.");
    }
    calls_.push_back(call);
    enabled_ = enabled;
    return {};
  }

  mutable std::mutex mutex_;
  bool enabled_ = false;
  bool fail_ = false;
  std::vector<std::string> calls_;
};

}  // namespace murmelo::testing
