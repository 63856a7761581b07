#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace murmelo {
namespace {

Result<std::unique_ptr<int>> number(bool ok) {
  if (!ok) return fail("no number");
  return std::make_unique<int>(20);
}

Status check(bool ok) {
  if (!ok) return fail("check failed");
  return {};
}

// Each step either yields its value to the next line or ends the function with its own error.
Result<int> twice(bool number_ok, bool check_ok, int& reached) {
  std::unique_ptr<int> n = MURMELO_TRY(number(number_ok));  // a move-only value comes out whole
  ++reached;
  MURMELO_TRY(check(check_ok));
  ++reached;
  return *n * 2;
}

TEST(Try, YieldsTheValueOrPassesTheFirstErrorUp) {
  struct Case {
    bool number_ok, check_ok;
    const char* error;  // nullptr: succeeds
    int reached;
  };
  const Case cases[] = {
      {true, true, nullptr, 2}, {false, true, "no number", 0}, {true, false, "check failed", 1}};
  for (const Case& c : cases) {
    int reached = 0;
    const Result<int> result = twice(c.number_ok, c.check_ok, reached);
    EXPECT_EQ(reached, c.reached);
    if (c.error) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.error);
    } else {
      ASSERT_TRUE(result.ok()) << result.error();
      EXPECT_EQ(*result, 40);
    }
  }
}

}  // namespace
}  // namespace murmelo
