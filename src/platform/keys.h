#pragma once

// A keyboard combination: modifiers plus one key, by its canonical name ("A", "7", "F5", "Space",
// "Escape", "CapsLock", "Up", "Comma", ...). The accelerator parser produces these.

#include <cstdint>
#include <string>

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
