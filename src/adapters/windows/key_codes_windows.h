#pragma once

// The canonical key names of platform/keys.h as Windows knows keys: virtual-key codes, which the
// shortcuts hook compares, and the scan codes that simulated keys are sent by. Punctuation keys
// are named by their place on a US keyboard, as the virtual-key codes of the OEM keys are.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/keys.h"

namespace murmelo::platform::windows_keys {

// Marks the keys this program's SendInputKeyboard sends, so that the shortcuts hook can tell them
// from the user's ("MRML").
inline constexpr ULONG_PTR kOwnInputMark = 0x4D524D4C;

// Assigned to no key. Pressed between the press and release of Alt or the Windows key, it tells the
// system that the key was not tapped alone, which would open the application's menu or the Start
// menu.
inline constexpr std::uint8_t kMenuMaskKey = 0xE8;

// The virtual-key code of a canonical key name ("V" → 'V', "PageUp" → VK_PRIOR) or of a modifier
// name ("Control", "Shift", "Alt", "Super": their left keys); 0 when the name is unknown.
std::uint8_t virtual_key_of(const std::string& name);

// The canonical name of a virtual-key code; the left and right keys of a modifier both give the
// modifier's name. Empty for keys without one.
std::string key_name_of(std::uint8_t virtual_key);

// The KeyCombo modifier a virtual-key code is one side of (VK_RCONTROL → kControl), else
// kNoModifier.
Modifier modifier_of(std::uint8_t virtual_key);

// Whether the key sends the 0xE0 prefix: the arrows and the editing block beside the letters,
// the right-hand Control and Alt, the Windows keys. The scan code alone does not tell those from
// the keys of the number pad or the left modifiers.
bool is_extended(std::uint8_t virtual_key);

struct ScanCode {
  std::uint16_t code = 0;
  bool extended = false;
};

// Where the key that gives `virtual_key` sits in `layout`; nothing when the layout has no such key.
std::optional<ScanCode> scan_code_of(std::uint8_t virtual_key, HKL layout);

}  // namespace murmelo::platform::windows_keys
