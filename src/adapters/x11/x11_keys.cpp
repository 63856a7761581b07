#include "adapters/x11/x11_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#undef Status

#include <array>
#include <string_view>
#include <utility>

#include "platform/keys.h"

namespace murmelo::platform::x11 {
namespace {

constexpr std::array<std::pair<std::string_view, KeySym>, 31> kNamedKeys{{
    {"Space", XK_space},
    {"Escape", XK_Escape},
    {"CapsLock", XK_Caps_Lock},
    {"Tab", XK_Tab},
    {"Enter", XK_Return},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Prior},
    {"PageDown", XK_Next},
    {"Up", XK_Up},
    {"Down", XK_Down},
    {"Left", XK_Left},
    {"Right", XK_Right},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"Slash", XK_slash},
    {"Backslash", XK_backslash},
    {"Backquote", XK_grave},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"Control", XK_Control_L},
    {"Shift", XK_Shift_L},
    {"Alt", XK_Alt_L},
    {"Super", XK_Super_L},
}};

}  // namespace

KeySymbol keysym_of(const std::string& name) {
  if (name.size() == 1) {
    const char c = name[0];
    if (c >= 'A' && c <= 'Z') return XK_a + (c - 'A');
    if (c >= 'a' && c <= 'z') return XK_a + (c - 'a');
    if (c >= '0' && c <= '9') return XK_0 + (c - '0');
  }
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
    int number = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      if (name[i] < '0' || name[i] > '9') return NoSymbol;
      number = number * 10 + (name[i] - '0');
    }
    if (number >= 1 && number <= 24) return XK_F1 + (number - 1);
    return NoSymbol;
  }
  for (const auto& [key, keysym] : kNamedKeys) {
    if (key == name) return keysym;
  }
  return NoSymbol;
}

unsigned ModifierMasks::state_of(std::uint8_t modifiers) const {
  unsigned state = 0;
  if (modifiers & kShift) state |= shift;
  if (modifiers & kControl) state |= control;
  if (modifiers & kAlt) state |= alt;
  if (modifiers & kSuper) state |= super;
  return state;
}

std::uint8_t ModifierMasks::modifiers_of(unsigned state) const {
  std::uint8_t modifiers = kNoModifier;
  if (state & shift) modifiers |= kShift;
  if (state & control) modifiers |= kControl;
  if (alt != 0 && (state & alt)) modifiers |= kAlt;
  if (super != 0 && (state & super)) modifiers |= kSuper;
  return modifiers;
}

ModifierMasks modifier_masks(Display* display) {
  ModifierMasks masks;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (map == nullptr) return masks;
  // Rows 3 to 7 are Mod1 to Mod5; each keycode in a row gives that row's mask.
  for (int row = Mod1MapIndex; row <= Mod5MapIndex; ++row) {
    for (int column = 0; column < map->max_keypermod; ++column) {
      const KeyCode code = map->modifiermap[row * map->max_keypermod + column];
      if (code == 0) continue;
      const unsigned mask = 1u << row;
      for (int group = 0; group < 2; ++group) {
        switch (XkbKeycodeToKeysym(display, code, group, 0)) {
          case XK_Alt_L:
          case XK_Alt_R:
            if (masks.alt == 0) masks.alt = mask;
            break;
          case XK_Super_L:
          case XK_Super_R:
            if (masks.super == 0) masks.super = mask;
            break;
          case XK_Num_Lock:
            masks.num_lock = mask;
            break;
          default:
            break;
        }
      }
    }
  }
  XFreeModifiermap(map);
  if (masks.alt == 0) masks.alt = Mod1Mask;
  if (masks.super == 0) masks.super = Mod4Mask;
  return masks;
}

}  // namespace murmelo::platform::x11
