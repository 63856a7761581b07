#pragma once

// Unicode-aware text helpers. White space means the Unicode White_Space property (25 code points),
// and lower-casing is the full mapping (one character may become several), as users' words need.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo::text {

bool is_white_space(char32_t c);

// Letters (the Alphabetic property) and numbers of every kind.
bool is_letter_or_digit(char32_t c);

// Decodes the code point at byte `i` and moves `i` past it. Malformed bytes decode as U+FFFD, one
// byte at a time.
char32_t next_code_point(std::string_view utf8, std::size_t& i);

// Removes leading and trailing Unicode white space.
std::string trim(std::string_view utf8);

// Splits at runs of Unicode white space; never yields empty words.
std::vector<std::string_view> words(std::string_view utf8);

// Full Unicode lower-casing (locale-independent).
std::string to_lower(std::string_view utf8);

// Full Unicode upper-casing (locale-independent).
std::string to_upper(std::string_view utf8);

// The text with its first code point in title case when that is a lower-case letter.
std::string capitalize_first(std::string_view utf8);

// The first `max_chars` code points of the text.
std::string first_chars(std::string_view utf8, std::size_t max_chars);

// Number of code points.
std::size_t char_count(std::string_view utf8);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// Text from outside (host names, command arguments, the clipboard, window titles) made well-formed:
// each byte that does not begin a valid sequence becomes U+FFFD. Valid text comes back unchanged.
std::string to_valid_utf8(std::string_view bytes);

// A phrase the user typed, found as whole words: case-sensitive, every character literal.
class PhraseMatcher {
 public:
  // Nothing for a phrase that is empty after trimming or not UTF-8: it would match anywhere.
  static std::optional<PhraseMatcher> compile(std::string_view phrase);

  PhraseMatcher(PhraseMatcher&&) noexcept;
  PhraseMatcher& operator=(PhraseMatcher&&) noexcept;
  ~PhraseMatcher();

  // Every occurrence in `utf8` replaced by `replacement` as it stands; nothing when there is none.
  std::optional<std::string> replace_all(std::string_view utf8, std::string_view replacement) const;

 private:
  struct Pattern;
  explicit PhraseMatcher(std::unique_ptr<Pattern> pattern);
  std::unique_ptr<Pattern> pattern_;
};

}  // namespace murmelo::text
