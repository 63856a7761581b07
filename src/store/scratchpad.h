#pragma once

// The scratchpad: one free text the user edits in the main window, kept as scratchpad.md.

#include <filesystem>
#include <string_view>

#include "base/json.h"

namespace murmelo::store {

inline constexpr const char* kScratchpadFileName = "scratchpad.md";

// `scratchpad`: the text, or the empty string when the file is absent, unreadable or not UTF-8.
JsonResult scratchpad(const std::filesystem::path& data_dir);

// `save_scratchpad`: writes the text whole, in place. Returns null, or the system's error text.
JsonResult save_scratchpad(const std::filesystem::path& data_dir, std::string_view text);

}  // namespace murmelo::store
