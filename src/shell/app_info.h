#pragma once

// Values fixed when the program is built.

namespace murmelo::shell {

inline constexpr const char* kProductName = "Murmelo";
inline constexpr const char* kHiddenArgument = "--hidden";
const char* version();
const char* application_id();

}  // namespace murmelo::shell
