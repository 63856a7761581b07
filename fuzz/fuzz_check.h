#pragma once

// What every target asserts. A failed check aborts with its text, which libFuzzer reports as a
// crash and saves the input for.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/json.h"

namespace murmelo::fuzz {

[[noreturn]] inline void check_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

// Whatever a target produced reaches the pages or a file as JSON; writing it must never throw.
inline void expect_json_writable(const json& value) {
  try {
    (void)value.dump();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writing JSON threw: %s\n", e.what());
    std::abort();
  }
}

}  // namespace murmelo::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::murmelo::fuzz::check_failed(#condition, __FILE__, __LINE__))
