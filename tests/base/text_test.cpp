/*
 * Tests text helpers that work on UTF-8 code points rather than bytes: trimming and word splitting
 * on Unicode white space, full lowercase mapping, counting and cutting by code point, and
 * repairing invalid bytes into U+FFFD. It also checks that dump_json writes broken text repaired
 * instead of throwing, and that EventHub fans events out to its listeners.
 */
#include "base/text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/events.h"
#include "base/json.h"
#include "support/event_recorder.h"

namespace murmelo {
namespace {

TEST(Text, TrimAndWordsUseUnicodeWhiteSpace) {
  // U+00A0 no-break space, U+2003 em space, U+3000 ideographic space.
  EXPECT_EQ(text::trim("\u00a0\u2003 hello world\u3000\n"), "hello world");
  EXPECT_EQ(text::trim(" \t "), "");
  // U+3000, U+00A0, a double space and U+2028 all separate words, leaving three words.
  const auto w = text::words("\u3000one\u00a0two  three\u2028");
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[0], "one");
  EXPECT_EQ(w[2], "three");
  EXPECT_TRUE(text::words("   ").empty());
}

TEST(Text, LowerCasingIsFull) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"HELLO", "hello"},
      {"\u0130", "i\u0307"},  // capital I with dot: two code points
      {"\u039F\u0394\u039F\u03A3", "\u03bf\u03b4\u03bf\u03c2"},  // final sigma
      {"\u00C9cole", "\u00e9cole"},
  };
  // Full mapping can change the length: one code point may lower to two.
  for (const auto& c : cases) EXPECT_EQ(text::to_lower(c.in), c.out) << c.in;
}

TEST(Text, CharactersAreCodePoints) {
  // The limit 4 counts code points: three two-byte ж plus "a", which is 7 bytes.
  EXPECT_EQ(text::first_chars("\u0436\u0436\u0436abc", 4), "\u0436\u0436\u0436a");
  // A two-byte, a one-byte and a four-byte character count as 3.
  EXPECT_EQ(text::char_count("\u0436a\U0001F600"), 3u);
  EXPECT_TRUE(text::is_valid_utf8("\u0436"));
  EXPECT_FALSE(text::is_valid_utf8("\xff\xfe"));
}

TEST(Text, OutsideTextIsRepairedByteByByte) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"valid text is kept", "caf\u00e9 \U0001F600", "caf\u00e9 \U0001F600"},
      {"a stray byte in a host name", "host\xff-1", "host\uFFFD-1"},
      {"a sequence cut short", "ab\xE2\x82", "ab\uFFFD\uFFFD"},
      {"an encoded surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"an overlong slash", "\xC0\xAF", "\uFFFD\uFFFD"},
      {"a bad lead before a good character", "\xF0\xE2\x82\xAC", "\uFFFD\u20AC"},
      {"a NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  // Invalid bytes become one U+FFFD each. The cut-short E2 82 gives two, and the surrogate's three
  // bytes give three. A bad F0 lead does not swallow the valid € after it.
  for (const auto& c : cases) {
    const std::string repaired = text::to_valid_utf8(c.in);
    EXPECT_EQ(repaired, c.out) << c.name;
    EXPECT_TRUE(text::is_valid_utf8(repaired)) << c.name;
  }
}

TEST(Json, WritingNeverFailsOnBrokenText) {
  const json value = {{"device", "host\xff"}, {"list", {"ok", "\xC0"}}};
  std::string written;
  ASSERT_NO_THROW(written = dump_json(value));
  // The output is compact, with each broken byte replaced.
  EXPECT_EQ(written, "{\"device\":\"host\uFFFD\",\"list\":[\"ok\",\"\uFFFD\"]}");
}

TEST(Events, HubFansOutAndStatusHasStateAndMessage) {
  EventHub hub;
  testing::EventRecorder a;
  testing::EventRecorder b;
  hub.add_listener([&](std::string_view n, const json& p) { a.emit(n, p); });
  const auto id = hub.add_listener([&](std::string_view n, const json& p) { b.emit(n, p); });
  emit_status(hub, "listening", "meeting");
  // b is removed before "level", so it records one event while a records both.
  hub.remove_listener(id);
  hub.emit("level", 0.5);
  EXPECT_EQ(a.statuses(), std::vector<std::string>{"listening/meeting"});
  EXPECT_EQ(a.events().size(), 2u);
  EXPECT_EQ(b.events().size(), 1u);
}

}  // namespace
}  // namespace murmelo
