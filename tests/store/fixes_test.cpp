/*
 * Table test for store::fixes, which counts how many words differ between the raw transcript and
 * the final text. The cases show that words are split on runs of white space, Unicode spaces
 * included but not the zero-width space. Words are compared after full Unicode lower-casing. An
 * empty or blank raw text counts nothing, and either side over 2000 words gives 0.
 */
#include "store/fixes.h"

#include <gtest/gtest.h>

#include <string>

namespace murmelo::testing {
namespace {

// Builds `count` distinct words such as "a0 a1 a2", so two calls with different stems share no
// word.
std::string words(int count, const std::string& word) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i == 0 ? "" : " ") + word + std::to_string(i);
  return out;
}

TEST(FixesTest, CountsChangedWords) {
  struct Case {
    const char* name;
    std::string raw;
    std::string text;
    int expected;
  };
  // "everything different" gives 4 because the text has four words against three, so the count
  // follows the longer side.
  const Case cases[] = {
      {"capital, comma and exclamation mark", "hello world", "Hello, world!", 2},
      {"dropped middle word", "one two three", "one three", 1},
      {"added word", "one three", "one two three", 1},
      {"replaced word", "send the draft", "send the report", 1},
      {"empty raw", "", "Anything at all.", 0},
      {"white-space-only raw", " \u3000\t", "Anything at all.", 0},
      {"empty text", "three spoken words", "", 3},
      {"case only", "Hello World FROM Sofia", "hello world from sofia", 0},
      {"Cyrillic case only", "ЗДРАВЕЙ свят", "здравей Свят", 0},
      // Full lower-casing turns a word-final capital sigma into the final form ς (U+03C2).
      {"final sigma", "ΟΔΟΣ", "\u03bf\u03b4\u03bf\u03c2", 0},
      {"final sigma is not σ", "ΟΔΟΣ", "\u03bf\u03b4\u03bf\u03c3", 1},
      {"dotted capital I lowers to i and a combining dot", "İstanbul", "i\u0307stanbul", 0},
      {"which is not a plain i", "İstanbul", "istanbul", 1},
      {"runs of white space", "  one \t\n two   ", "one two", 0},
      {"Unicode white space splits", "one\u00a0two\u3000three", "one two three", 0},
      {"zero width space does not split", "one\u200btwo", "one two", 2},
      {"everything different", "a b c", "x y z w", 4},
      {"2000 against 2000 words", words(2000, "a"), words(2000, "b"), 2000},
      {"raw over 2000 words", words(2001, "a"), "short", 0},
      {"text over 2000 words", "short", words(2001, "b"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(store::fixes(c.raw, c.text), c.expected);
  }
}

}  // namespace
}  // namespace murmelo::testing
