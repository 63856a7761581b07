#pragma once

// Paths and UTF-8 text, both ways. path::string() and a path made from a std::string go through
// the system's narrow code page on Windows, which cannot hold every name a user may have.

#include <filesystem>
#include <string>
#include <string_view>

namespace murmelo {

// A path as UTF-8 text, for messages, SQLite and names compared as text.
inline std::string path_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The path a UTF-8 text names (a command line's argument, a setting).
inline std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace murmelo
