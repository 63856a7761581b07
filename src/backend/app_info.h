#pragma once

// Values fixed when the program is built.

namespace murmelo::backend {

inline constexpr const char* kProductName = "Murmelo";
inline constexpr const char* kHiddenArgument = "--hidden";
const char* version();
const char* application_id();
// The base64 of the minisign public key file whose key signs the program's releases.
const char* update_public_key();
// The program's actions on the session bus that act as the dictation shortcut: this prefix and
// "toggle", "start", "stop" or "cancel" ("dictate-toggle"), as `murmeloctl dictate` asks them.
inline constexpr const char* kDictateActionPrefix = "dictate-";
// The system the program was built for, as the pages know it: "linux", "windows" or "macos".
const char* operating_system();

}  // namespace murmelo::backend
