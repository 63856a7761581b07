#pragma once

// Windows speaks UTF-16; the rest of the program speaks UTF-8.

#include <string>
#include <string_view>

namespace murmelo::platform::windows {

// Malformed input becomes U+FFFD rather than failing: these are names and messages, not data.
std::wstring to_wide(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

}  // namespace murmelo::platform::windows
