#pragma once

// Opens an address in the user's default browser. The address is passed as a single argument, never
// through a shell.

#include <string>

#include "base/result.h"

namespace murmelo::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Status open(const std::string& url) = 0;
};

}  // namespace murmelo::platform
