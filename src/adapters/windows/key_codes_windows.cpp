/*
 * Translates between the program's key names and Windows virtual-key codes, and from a virtual key
 * to a scan code for a given keyboard layout. virtual_key_of tries a single letter or digit, then
 * a function key, then the named table; key_name_of runs the other way, naming modifiers before it
 * searches the table. modifier_of and is_extended classify a code, and scan_code_of combines the
 * layout's scan code with is_extended to set the extended flag.
 */
#include "adapters/windows/key_codes_windows.h"

#include <array>
#include <string_view>
#include <utility>

namespace murmelo::platform::windows_keys {
namespace {

// Modifiers map to their left-side keys; "Equal" is VK_OEM_PLUS, the key that carries "=".
// Searches take the first match.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 31> kNamedKeys{{
    {"Space", VK_SPACE},
    {"Escape", VK_ESCAPE},
    {"CapsLock", VK_CAPITAL},
    {"Tab", VK_TAB},
    {"Enter", VK_RETURN},
    {"Backspace", VK_BACK},
    {"Delete", VK_DELETE},
    {"Insert", VK_INSERT},
    {"Home", VK_HOME},
    {"End", VK_END},
    {"PageUp", VK_PRIOR},
    {"PageDown", VK_NEXT},
    {"Up", VK_UP},
    {"Down", VK_DOWN},
    {"Left", VK_LEFT},
    {"Right", VK_RIGHT},
    {"Comma", VK_OEM_COMMA},
    {"Period", VK_OEM_PERIOD},
    {"Minus", VK_OEM_MINUS},
    {"Equal", VK_OEM_PLUS},
    {"Semicolon", VK_OEM_1},
    {"Quote", VK_OEM_7},
    {"Slash", VK_OEM_2},
    {"Backslash", VK_OEM_5},
    {"Backquote", VK_OEM_3},
    {"BracketLeft", VK_OEM_4},
    {"BracketRight", VK_OEM_6},
    {"Control", VK_LCONTROL},
    {"Shift", VK_LSHIFT},
    {"Alt", VK_LMENU},
    {"Super", VK_LWIN},
}};

}  // namespace

std::uint8_t virtual_key_of(const std::string& name) {
  if (name.size() == 1) {
    const char c = name[0];
    // Letters and digits have their ASCII code as virtual key, so "q" and "Q" both give 0x51.
    if (c >= 'A' && c <= 'Z') return static_cast<std::uint8_t>(c);
    if (c >= 'a' && c <= 'z') return static_cast<std::uint8_t>(c - 'a' + 'A');
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c);
  }
  // A nonzero number n gives VK_F1 + n - 1, so 5 gives VK_F5.
  if (const int number = function_key_number(name); number != 0) {
    return static_cast<std::uint8_t>(VK_F1 + number - 1);
  }
  for (const auto& [key, code] : kNamedKeys) {
    if (key == name) return code;
  }
  // 0 means the name is no key; callers treat it as unknown.
  return 0;
}

std::string key_name_of(std::uint8_t virtual_key) {
  if ((virtual_key >= 'A' && virtual_key <= 'Z') || (virtual_key >= '0' && virtual_key <= '9')) {
    return std::string(1, static_cast<char>(virtual_key));
  }
  if (virtual_key >= VK_F1 && virtual_key <= VK_F24) {
    return "F" + std::to_string(virtual_key - VK_F1 + 1);
  }
  // Checked before the table so that right-side and generic modifier codes, such as VK_RCONTROL,
  // are named too.
  switch (modifier_of(virtual_key)) {
    case kControl:
      return "Control";
    case kShift:
      return "Shift";
    case kAlt:
      return "Alt";
    case kSuper:
      return "Super";
    default:
      break;
  }
  for (const auto& [key, code] : kNamedKeys) {
    if (code == virtual_key) return std::string(key);
  }
  // Empty for a code without a name here.
  return {};
}

// Either side and the generic code count alike, so 'Shift' held on the right still reads as
// kShift.
Modifier modifier_of(std::uint8_t virtual_key) {
  switch (virtual_key) {
    case VK_CONTROL:
    case VK_LCONTROL:
    case VK_RCONTROL:
      return kControl;
    case VK_SHIFT:
    case VK_LSHIFT:
    case VK_RSHIFT:
      return kShift;
    case VK_MENU:
    case VK_LMENU:
    case VK_RMENU:
      return kAlt;
    case VK_LWIN:
    case VK_RWIN:
      return kSuper;
    default:
      return kNoModifier;
  }
}

bool is_extended(std::uint8_t virtual_key) {
  switch (virtual_key) {
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_INSERT:
    case VK_DELETE:
    case VK_HOME:
    case VK_END:
    case VK_PRIOR:
    case VK_NEXT:
    case VK_RCONTROL:
    case VK_RMENU:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
    case VK_DIVIDE:
    case VK_NUMLOCK:
    case VK_SNAPSHOT:
      return true;
    default:
      return false;
  }
}

std::optional<ScanCode> scan_code_of(std::uint8_t virtual_key, HKL layout) {
  const UINT code = MapVirtualKeyExW(virtual_key, MAPVK_VK_TO_VSC, layout);
  // 0 means the layout has no scan code for the key.
  if (code == 0) return std::nullopt;
  // Some layouts answer with the 0xE0 prefix in the high byte; the flag carries it instead.
  return ScanCode{static_cast<std::uint16_t>(code & 0xFF),
                  is_extended(virtual_key) || (code & 0xFF00) == 0xE000};
}

}  // namespace murmelo::platform::windows_keys
