#pragma once

// Unicode-aware text helpers. White space means the Unicode White_Space property (25 code points), and
// lower-casing is the full mapping (one character may become several), as users' words need.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace murmelo::text {

bool is_white_space(char32_t c);

// Removes leading and trailing Unicode white space.
std::string trim(std::string_view utf8);

// Splits at runs of Unicode white space; never yields empty words.
std::vector<std::string_view> words(std::string_view utf8);

// Full Unicode lower-casing (locale-independent).
std::string to_lower(std::string_view utf8);

// The first `max_chars` code points of the text.
std::string first_chars(std::string_view utf8, std::size_t max_chars);

// Number of code points.
std::size_t char_count(std::string_view utf8);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

}  // namespace murmelo::text
