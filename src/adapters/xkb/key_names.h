#pragma once

// The keysyms of the canonical key names of platform/keys.h. X11 and Wayland name keys alike
// (XKB keysyms), so both adapters look keys up here.

#include <cstdint>
#include <string>

namespace murmelo::platform::xkb {

// The keysym of a canonical key name ("V" → the keysym of v, "Space", "F5", "CapsLock"...) or of
// a modifier name ("Control", "Shift", "Alt", "Super": their left keys); 0 (no symbol) when the
// name is unknown.
std::uint32_t keysym_of(const std::string& name);

}  // namespace murmelo::platform::xkb
