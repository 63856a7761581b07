#pragma once

// The interface language picked in the installer, which the installer leaves beside the
// executable as a Windows language identifier in decimal digits.

#include <filesystem>
#include <string>
#include <string_view>

namespace murmelo::backend {

inline constexpr const char* kInstallerLanguageFile = "installer-language.txt";

// The two-letter code of a language identifier ("1026" is "bg"), or "" for any other text.
std::string installer_language_code(std::string_view identifier);

// The code from `executable_dir`/installer-language.txt, white space around it trimmed; "" when
// the file is missing, unreadable or names no language of ours.
std::string read_installer_language(const std::filesystem::path& executable_dir);

}  // namespace murmelo::backend
