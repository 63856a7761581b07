/*
 * Checks that versions compare numerically part by part, with absent trailing parts counting as
 * zero and leading zeros ignored. It also checks that text other than dot-separated digits is
 * refused by both parse_version and compare_versions.
 */
#include "update/version.h"

#include <gtest/gtest.h>

namespace murmelo::update {
namespace {

TEST(Version, ComparesNumbersPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  const Case cases[] = {
      {"0.5.4", "0.5.4", 0},
      {"0.5.5", "0.5.4", 1},
      {"0.10.0", "0.9.9", 1},
      {"1.0.0", "0.99.99", 1},
      {"0.5.4", "0.5.10", -1},
      {"1.2", "1.2.0", 0},
      {"1.2.0.1", "1.2", 1},
      {"007.1.0", "7.1", 0},
      {"2", "10", -1},
      {"0.5.4", "0.6", -1},
      {"18446744073709551615", "1", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compare_versions(c.a, c.b), c.order) << c.a << " vs " << c.b;
    // Swapping the arguments must flip the sign, so each case is also checked in reverse order.
    EXPECT_EQ(compare_versions(c.b, c.a), -c.order) << c.b << " vs " << c.a;
  }
}

TEST(Version, RefusesWhatIsNoVersion) {
  for (const char* text : {"", ".", "1.", ".1", "1..2", "v1.2", "1.2-beta", "-1.0", "+1", " 1.0",
                           "1.0 ", "1.x", "18446744073709551616"}) {
    // The last entry is one more than the large part that the comparison test accepts.
    EXPECT_FALSE(parse_version(text)) << "'" << text << "'";
    EXPECT_FALSE(compare_versions(text, "1.0")) << "'" << text << "'";
  }
}

}  // namespace
}  // namespace murmelo::update
