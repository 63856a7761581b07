#pragma once

// The device credential in the system's secret store. The secret is never logged, shown or written
// to a file. Every read error reads as "no credential".

#include <optional>
#include <string>

#include "base/result.h"

namespace murmelo::platform {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  virtual std::optional<std::string> read() = 0;
  virtual Status write(const std::string& secret) = 0;
  virtual Status remove() = 0;
};

}  // namespace murmelo::platform
