#pragma once

// Shortcut strings as the user types them ("CommandOrControl+Alt+T", "CapsLock") and the key
// combinations the global shortcut facility grabs.

#include <string_view>

#include "base/result.h"
#include "platform/keys.h"

namespace murmelo::dictation {

// Modifier names and one key, joined by "+"; names are case-insensitive. "CommandOrControl",
// "CmdOrCtrl", "Control" and "Ctrl" are Control; "Super", "Meta" and "Command" are the Super key.
// Keys: letters, digits, F1 to F24, Space, Escape, CapsLock, Tab, Enter, Backspace, Delete,
// Insert, Home, End, PageUp, PageDown, the arrows and the usual punctuation (by symbol or name).
// An invalid string gives a text naming what is wrong.
Result<platform::KeyCombo> parse_accelerator(std::string_view accelerator);

// Whether two strings name the same combination, whatever their spelling. Strings that do not
// parse are the same only when they are equal.
bool same_shortcut(std::string_view a, std::string_view b);

}  // namespace murmelo::dictation
