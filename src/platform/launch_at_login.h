#pragma once

// Starting the program when the user logs in; the login launch passes "--hidden".

#include <memory>
#include <string>

#include "base/result.h"

namespace murmelo::platform {

class LaunchAtLogin {
 public:
  virtual ~LaunchAtLogin() = default;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
  virtual bool is_enabled() = 0;
};

// The desktop's start-up entry for the program `app_id`, named `app_name`.
std::unique_ptr<LaunchAtLogin> make_launch_at_login(std::string app_id, std::string app_name);

}  // namespace murmelo::platform
