#pragma once

// Whole-file reads for the small files of the data folder.

#include <filesystem>
#include <optional>
#include <string>

namespace murmelo::store {

// The bytes of a regular file, or nothing when it is missing, not a regular file (a folder, a
// device) or cannot be read to the end.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace murmelo::store
