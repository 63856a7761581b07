#pragma once

// The device credential in the system's secret store. The secret is never logged, shown or written
// to a file. Every read error reads as "no credential".

#include <memory>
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

// The system's store of secrets for the user.
std::unique_ptr<CredentialStore> make_credential_store();

// Whether the store can be used now, for the doctor and the tests that need it.
struct CredentialStoreHealth {
  bool reachable = false;
  bool unlocked = false;
  std::string detail;  // what went wrong, when something did
};
CredentialStoreHealth check_credential_store();

}  // namespace murmelo::platform
