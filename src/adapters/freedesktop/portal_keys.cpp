/*
 * Translates canonical key names into the two notations the desktop portals use: shortcut_trigger
 * builds the GlobalShortcuts text from a KeyCombo, and input_event_code gives a RemoteDesktop
 * input event code. Both try a key in the same order, first as one letter or digit, then as a
 * function key through function_key_number, then in the kNamedKeys table, so a name that none of
 * the three knows yields none.
 */
#include "adapters/freedesktop/portal_keys.h"

#include <linux/input-event-codes.h>

#include <array>
#include <string_view>

namespace murmelo::platform::portal {
namespace {

struct NamedKey {
  std::string_view name;    // canonical
  std::string_view keysym;  // XKB keysym name
  std::uint32_t code;       // input event code
};

// Searched linearly by exact name; each modifier maps to its left-hand key only.
constexpr std::array<NamedKey, 31> kNamedKeys{{
    {"Space", "space", KEY_SPACE},
    {"Escape", "Escape", KEY_ESC},
    {"CapsLock", "Caps_Lock", KEY_CAPSLOCK},
    {"Tab", "Tab", KEY_TAB},
    {"Enter", "Return", KEY_ENTER},
    {"Backspace", "BackSpace", KEY_BACKSPACE},
    {"Delete", "Delete", KEY_DELETE},
    {"Insert", "Insert", KEY_INSERT},
    {"Home", "Home", KEY_HOME},
    {"End", "End", KEY_END},
    {"PageUp", "Page_Up", KEY_PAGEUP},
    {"PageDown", "Page_Down", KEY_PAGEDOWN},
    {"Up", "Up", KEY_UP},
    {"Down", "Down", KEY_DOWN},
    {"Left", "Left", KEY_LEFT},
    {"Right", "Right", KEY_RIGHT},
    {"Comma", "comma", KEY_COMMA},
    {"Period", "period", KEY_DOT},
    {"Minus", "minus", KEY_MINUS},
    {"Equal", "equal", KEY_EQUAL},
    {"Semicolon", "semicolon", KEY_SEMICOLON},
    {"Quote", "apostrophe", KEY_APOSTROPHE},
    {"Slash", "slash", KEY_SLASH},
    {"Backslash", "backslash", KEY_BACKSLASH},
    {"Backquote", "grave", KEY_GRAVE},
    {"BracketLeft", "bracketleft", KEY_LEFTBRACE},
    {"BracketRight", "bracketright", KEY_RIGHTBRACE},
    {"Control", "Control_L", KEY_LEFTCTRL},
    {"Shift", "Shift_L", KEY_LEFTSHIFT},
    {"Alt", "Alt_L", KEY_LEFTALT},
    {"Super", "Super_L", KEY_LEFTMETA},
}};

// The letter rows of the keyboard, each with the code of its first key.
constexpr std::array<std::pair<std::string_view, std::uint32_t>, 3> kLetterRows{{
    {"QWERTYUIOP", KEY_Q},
    {"ASDFGHJKL", KEY_A},
    {"ZXCVBNM", KEY_Z},
}};

// The match is case-sensitive, so "space" is not found where "Space" is; null when no entry
// matches.
const NamedKey* named(const std::string& name) {
  for (const NamedKey& key : kNamedKeys) {
    if (key.name == name) return &key;
  }
  return nullptr;
}

// Exactly one ASCII letter or digit; a letter passes in either case.
bool is_letter_or_digit(const std::string& name) {
  if (name.size() != 1) return false;
  const char c = name[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

// Modifiers always come out in the order CTRL, ALT, SHIFT, LOGO, however the combo was pressed:
// Control and Shift with "V" give "CTRL+SHIFT+v", and Alt with "Enter" gives "ALT+Return".
std::optional<std::string> shortcut_trigger(const KeyCombo& combo) {
  std::string key;
  if (is_letter_or_digit(combo.key)) {
    // Keysym names of letters are lowercase.
    key = std::string(1, static_cast<char>(std::tolower(static_cast<unsigned char>(combo.key[0]))));
  } else if (function_key_number(combo.key) != 0) {
    // A function key keeps its canonical name, such as "F5".
    key = combo.key;
  } else if (const NamedKey* found = named(combo.key)) {
    key = found->keysym;
  } else {
    return std::nullopt;
  }
  std::string trigger;
  if (combo.modifiers & kControl) trigger += "CTRL+";
  if (combo.modifiers & kAlt) trigger += "ALT+";
  if (combo.modifiers & kShift) trigger += "SHIFT+";
  if (combo.modifiers & kSuper) trigger += "LOGO+";
  return trigger + key;
}

std::optional<std::uint32_t> input_event_code(const std::string& key) {
  if (is_letter_or_digit(key)) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    if (c == '0') return KEY_0;
    // Digits 1 to 9 count up from KEY_1 while 0 has its own code: "7" gives KEY_1 + 6.
    if (c >= '1' && c <= '9') return KEY_1 + static_cast<std::uint32_t>(c - '1');
    // A letter's code is its row's first code plus its position in the row: "W" gives KEY_Q + 1
    // and "M" gives KEY_Z + 6.
    for (const auto& [row, first] : kLetterRows) {
      if (auto at = row.find(c); at != std::string_view::npos) {
        return first + static_cast<std::uint32_t>(at);
      }
    }
  }
  if (const int number = function_key_number(key); number != 0) {
    // Function keys count up in three runs, F1 to F10 from KEY_F1, F11 and F12 from KEY_F11, and
    // F13 onwards from KEY_F13: "F12" gives KEY_F11 + 1.
    if (number <= 10) return KEY_F1 + static_cast<std::uint32_t>(number - 1);
    if (number <= 12) return KEY_F11 + static_cast<std::uint32_t>(number - 11);
    return KEY_F13 + static_cast<std::uint32_t>(number - 13);
  }
  if (const NamedKey* found = named(key)) return found->code;
  return std::nullopt;
}

}  // namespace murmelo::platform::portal
