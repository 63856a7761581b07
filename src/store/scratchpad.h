#pragma once

// The scratchpad: one free text the user edits in the main window, kept as scratchpad.md.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/json.h"

namespace murmelo::store {

inline constexpr const char* kScratchpadFileName = "scratchpad.md";
// Notes typed by hand; a larger file is not read (and the page would not cope with it either).
inline constexpr std::uintmax_t kMaxScratchpadBytes = 16 << 20;

// `scratchpad`: the text, or the empty string when the file is absent, unreadable, larger than
// kMaxScratchpadBytes or not UTF-8.
JsonResult scratchpad(const std::filesystem::path& data_dir);

// `save_scratchpad`: writes the text whole, on the disk before it replaces the previous one.
// Returns null, or the system's error text.
JsonResult save_scratchpad(const std::filesystem::path& data_dir, std::string_view text);

}  // namespace murmelo::store
