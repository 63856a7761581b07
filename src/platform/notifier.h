#pragma once

// Desktop notifications. Best effort: a failure is never shown to the user.

#include <string>

namespace murmelo::platform {

class Notifier {
 public:
  virtual ~Notifier() = default;
  virtual void notify(const std::string& title, const std::string& body) = 0;
};

}  // namespace murmelo::platform
