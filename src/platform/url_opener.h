#pragma once

// Opens an address in the user's default browser. The address is passed as a single argument, never
// through a shell.

#include <memory>
#include <string>

#include "base/result.h"

namespace murmelo::platform {

class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  virtual Status open(const std::string& url) = 0;
};

// The desktop's own way of opening addresses.
std::unique_ptr<UrlOpener> make_url_opener();

}  // namespace murmelo::platform
