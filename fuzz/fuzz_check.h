#pragma once

// What every target asserts. A failed check aborts with its text, which libFuzzer reports as a
// crash and saves the input for.

#include <cstdio>
#include <cstdlib>
#include <exception>

#include "base/json.h"
#include "base/text.h"

namespace murmelo::fuzz {

[[noreturn]] inline void check_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  std::abort();
}

// Whatever a target produced reaches the pages or a file as JSON, through the program's one
// writer: that must never throw and always give UTF-8 text.
inline void expect_json_writable(const json& value) {
  try {
    if (!text::is_valid_utf8(dump_json(value))) {
      std::fprintf(stderr, "written JSON is not UTF-8\n");
      std::abort();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "writing JSON threw: %s\n", e.what());
    std::abort();
  }
}

}  // namespace murmelo::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? (void)0 : ::murmelo::fuzz::check_failed(#condition, __FILE__, __LINE__))
