#pragma once

// A keyboard combination: modifiers plus one key, by its canonical name ("A", "7", "F5", "Space",
// "Escape", "CapsLock", "Up", "Comma", ...). The accelerator parser produces these.

#include <cstdint>
#include <string>
#include <string_view>

namespace murmelo::platform {

enum Modifier : std::uint8_t {
  kNoModifier = 0,
  kShift = 1 << 0,
  kControl = 1 << 1,
  kAlt = 1 << 2,
  kSuper = 1 << 3,
};

struct KeyCombo {
  std::uint8_t modifiers = kNoModifier;
  std::string key;

  bool operator==(const KeyCombo&) const = default;
};

// "F5" → 5, for "F1" to "F24"; 0 for any other key.
inline int function_key_number(std::string_view name) {
  if (name.size() < 2 || name.size() > 3 || name[0] != 'F') return 0;
  int number = 0;
  for (const char c : name.substr(1)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= 24 ? number : 0;
}

// "Ctrl+Alt+Space": how the adapters name a combination in their messages.
inline std::string describe(const KeyCombo& combo) {
  std::string out;
  if (combo.modifiers & kControl) out += "Ctrl+";
  if (combo.modifiers & kAlt) out += "Alt+";
  if (combo.modifiers & kShift) out += "Shift+";
  if (combo.modifiers & kSuper) out += "Super+";
  return out + combo.key;
}

}  // namespace murmelo::platform
