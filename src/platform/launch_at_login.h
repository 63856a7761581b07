#pragma once

// Starting the program when the user logs in; the login launch passes "--hidden".

#include "base/result.h"

namespace murmelo::platform {

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual bool is_enabled() = 0;
};

}  // namespace murmelo::platform
