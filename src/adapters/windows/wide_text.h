#pragma once

// Windows speaks UTF-16 in its wide ("W") functions; the program speaks UTF-8.

#include <string>
#include <string_view>

namespace murmelo::platform {

// Invalid UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view text);

}  // namespace murmelo::platform
