#pragma once

// A path as UTF-8 text, for messages, SQLite and names compared as text. path::string() converts
// through the system's narrow code page on Windows, which cannot hold every name a user may have.

#include <filesystem>
#include <string>

namespace murmelo {

inline std::string path_utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace murmelo
