#pragma once

// UTF-8, the program's own text, to and from UTF-16, what the wide Windows functions take. Bytes
// that are not UTF-8, and lone surrogates, become U+FFFD.

#include <string>
#include <string_view>

namespace murmelo::platform {

std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);

}  // namespace murmelo::platform
