#pragma once

// ASCII-only case folding, for names that are ASCII by their format (URL schemes, host names, HTTP
// header names, key and modifier names, desktop-file ids). Bytes outside A-Z stay as they are, so
// UTF-8 passes through untouched; users' words go through text::to_lower instead.

#include <algorithm>
#include <string>
#include <string_view>

namespace murmelo {

constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

// Equal when compared without regard to ASCII case.
inline bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

}  // namespace murmelo
