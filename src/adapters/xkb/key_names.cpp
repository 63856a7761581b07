/*
 * Maps the canonical key names to XKB keysyms. A single letter or digit is mapped by arithmetic on
 * the keysym ranges, and a function key through function_key_number. Every other name is found by
 * an exact, case-sensitive search of a fixed table, so "space" finds nothing where "Space" does.
 */
#include "adapters/xkb/key_names.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <array>
#include <string_view>
#include <utility>

#include "platform/keys.h"

namespace murmelo::platform::xkb {
namespace {

constexpr std::array<std::pair<std::string_view, std::uint32_t>, 31> kNamedKeys{{
    {"Space", XKB_KEY_space},
    {"Escape", XKB_KEY_Escape},
    {"CapsLock", XKB_KEY_Caps_Lock},
    {"Tab", XKB_KEY_Tab},
    {"Enter", XKB_KEY_Return},
    {"Backspace", XKB_KEY_BackSpace},
    {"Delete", XKB_KEY_Delete},
    {"Insert", XKB_KEY_Insert},
    {"Home", XKB_KEY_Home},
    {"End", XKB_KEY_End},
    {"PageUp", XKB_KEY_Prior},
    {"PageDown", XKB_KEY_Next},
    {"Up", XKB_KEY_Up},
    {"Down", XKB_KEY_Down},
    {"Left", XKB_KEY_Left},
    {"Right", XKB_KEY_Right},
    {"Comma", XKB_KEY_comma},
    {"Period", XKB_KEY_period},
    {"Minus", XKB_KEY_minus},
    {"Equal", XKB_KEY_equal},
    {"Semicolon", XKB_KEY_semicolon},
    {"Quote", XKB_KEY_apostrophe},
    {"Slash", XKB_KEY_slash},
    {"Backslash", XKB_KEY_backslash},
    {"Backquote", XKB_KEY_grave},
    {"BracketLeft", XKB_KEY_bracketleft},
    {"BracketRight", XKB_KEY_bracketright},
    {"Control", XKB_KEY_Control_L},
    {"Shift", XKB_KEY_Shift_L},
    {"Alt", XKB_KEY_Alt_L},
    {"Super", XKB_KEY_Super_L},
}};

}  // namespace

std::uint32_t keysym_of(const std::string& name) {
  if (name.size() == 1) {
    const char c = name[0];
    // Upper and lower case give the same lowercase keysym: "V" and "v" both land 21 past
    // XKB_KEY_a, on XKB_KEY_v.
    if (c >= 'A' && c <= 'Z') return XKB_KEY_a + (c - 'A');
    if (c >= 'a' && c <= 'z') return XKB_KEY_a + (c - 'a');
    if (c >= '0' && c <= '9') return XKB_KEY_0 + (c - '0');
  }
  // A number of 0 means the name is no function key; a result of 5 for "F5" gives XKB_KEY_F1 + 4.
  if (const int number = function_key_number(name); number != 0) {
    return XKB_KEY_F1 + (number - 1);
  }
  // A single character that is no letter or digit, such as ",", also ends up here and matches
  // nothing, because the table holds only spelled-out names such as "Comma".
  for (const auto& [key, keysym] : kNamedKeys) {
    if (key == name) return keysym;
  }
  return XKB_KEY_NoSymbol;
}

}  // namespace murmelo::platform::xkb
