#pragma once

// Whether the tests run inside scripts/test-env.sh, which promises the headless desktop, the sound
// server, the session bus and the keyring: there a missing facility fails a test instead of
// skipping it.

#include <cstdlib>
#include <string_view>

namespace murmelo::testing {

inline bool in_test_environment() {
  const char* flag = std::getenv("MURMELO_TEST_ENV");
  return flag != nullptr && std::string_view(flag) == "1";
}

}  // namespace murmelo::testing
