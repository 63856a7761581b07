#pragma once

// How the desktop portals name keys. The GlobalShortcuts portal takes a combination as text
// ("CTRL+ALT+space": modifiers, then the key's XKB keysym name); the RemoteDesktop portal takes
// Linux input event codes, which name a key by its place on the keyboard (the V of a US layout).

#include <cstdint>
#include <optional>
#include <string>

#include "platform/keys.h"

namespace murmelo::platform::portal {

// The combination in the notation of the shortcut portal; none when the key has no name there.
std::optional<std::string> shortcut_trigger(const KeyCombo& combo);

// The input event code of a canonical key name ("V", "7", "F5", "Space", ...) or of a modifier
// ("Control", "Shift", "Alt", "Super": their left keys); none for an unknown name.
std::optional<std::uint32_t> input_event_code(const std::string& key);

}  // namespace murmelo::platform::portal
