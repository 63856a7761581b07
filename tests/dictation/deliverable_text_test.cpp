/*
 * Table-driven check of dictation::deliverable_text: printable text, tabs and line feeds pass, CR
 * LF and a lone CR become LF, C0, DEL and C1 controls vanish while the rest of an escape sequence
 * stays as text, and a stray invalid byte becomes U+FFFD.
 */
#include "dictation/deliverable_text.h"

#include <gtest/gtest.h>

#include <string>

namespace murmelo::testing {
namespace {

TEST(DeliverableText, KeepsTextAndLineBreaksAndDropsControlCharacters) {
  struct Case {
    const char* name;
    // A std::string rather than a C string, so the "other C0 controls" input can carry its leading
    // NUL byte.
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain text", "Hello, wörld ✓ 👋", "Hello, wörld ✓ 👋"},
      {"tab and line feed", "a\tb\nc", "a\tb\nc"},
      {"CR LF", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"a lone CR", "one\rtwo\r", "one\ntwo\n"},
      {"CR CR LF", "one\r\r\ntwo", "one\n\ntwo"},
      {"an escape sequence", "red \x1b[31mtext\x1b]0;title\x07", "red [31mtext]0;title"},
      {"other C0 controls", std::string("a\0b\x01\x03\x08\x0b\x0c\x1a\x1f", 10) + "c", "abc"},
      {"DEL", "rm\x7f -rf", "rm -rf"},
      {"C1 controls", "a\u0080b\u009bc\u009fd\u0085e", "abcde"},
      {"just past C1", "\u00a0\u00ff", "\u00a0\u00ff"},
      {"a stray byte that would be CSI",
       "x\x9b"
       "2Jy",
       "x\uFFFD2Jy"},
      {"nothing", "", ""},
      {"only controls", "\x1b\x1b\x7f", ""},
  };
  for (const Case& c : cases) {
    // Streaming the name labels which case failed.
    EXPECT_EQ(dictation::deliverable_text(c.in), c.out) << c.name;
  }
}

}  // namespace
}  // namespace murmelo::testing
