/*
 * Checks address_problem, which returns a problem when a URL is not acceptable and nothing when it
 * is, given the secure and plain scheme names. The cases show the rule: the secure scheme is
 * accepted for any host, while the plain one is accepted only for loopback hosts (127.x.y.z,
 * localhost in any case, [::1]).
 */
#include "base/address.h"

#include <gtest/gtest.h>

namespace murmelo {
namespace {

TEST(Address, PlainAddressesOnlyOnALoopbackHost) {
  struct Case {
    const char* url;
    bool accepted;
  };
  const Case cases[] = {
      {"https://quorvane.example/", true},
      {"https://quorvane.example:8443/base/", true},
      {"http://127.0.0.1:8080/", true},
      {"http://127.1.2.3/", true},
      {"http://localhost:9/", true},
      {"HTTP://LOCALHOST/", true},
      {"http://[::1]:8080/", true},
      {"http://quorvane.example/", false},
      {"http://127.0.0.1.evil.example/", false},
      {"http://128.0.0.1/", false},
      {"http://127.0.0.256/", false},
      {"http://localhost@evil.example/", false},
      {"http://[::2]/", false},
      {"http://127.0.0.1:0/", false},
      {"http://127.0.0.1:99999/", false},
      {"ftp://127.0.0.1/", false},
      {"127.0.0.1:8080", false},
      {"https:///nohost", false},
      {"https://quorvane.example/a b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // has_value() means a problem was found, so acceptance is its negation.
    EXPECT_EQ(!address_problem(c.url, "https", "http").has_value(), c.accepted);
  }
  EXPECT_FALSE(address_problem("ws://127.0.0.1:5000/transcribe-websocket", "wss", "ws"));
  EXPECT_TRUE(address_problem("ws://stt.example/transcribe-websocket", "wss", "ws"));
  // A scheme other than the two passed in is refused even when it is secure elsewhere.
  EXPECT_TRUE(address_problem("https://stt.example/", "wss", "ws"));
}

}  // namespace
}  // namespace murmelo
