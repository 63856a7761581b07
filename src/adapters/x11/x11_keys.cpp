/*
 * Converts between the four KeyCombo modifier bits and X modifier masks, and finds the ModN rows
 * of the server's modifier mapping that hold Alt, Super and NumLock. modifier_masks reads the
 * mapping once per call. The ModifierMasks it returns is then used on its own by state_of and
 * modifiers_of, which only test and set bits.
 */
#include "adapters/x11/x11_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#undef Status

#include <array>
#include <string_view>
#include <utility>

#include "platform/keys.h"

namespace murmelo::platform::x11 {
namespace {}  // namespace

// Each KeyCombo bit that is present adds its X mask: with Alt found on Mod1, kControl | kAlt gives
// 4 | 8 = 12.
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
  // Without a modifier mapping the masks come back with alt and super still 0, so modifiers_of
  // then reports neither.
  if (map == nullptr) return masks;
  // Rows 3 to 7 are Mod1 to Mod5; each keycode in a row gives that row's mask.
  for (int row = Mod1MapIndex; row <= Mod5MapIndex; ++row) {
    for (int column = 0; column < map->max_keypermod; ++column) {
      const KeyCode code = map->modifiermap[row * map->max_keypermod + column];
      if (code == 0) continue;
      // Row 3 (Mod1MapIndex) gives 1 << 3, which is Mod1Mask; row 6 gives Mod4Mask.
      const unsigned mask = 1u << row;
      // Groups 0 and 1 are checked at level 0, so a key that is Alt only in the second group still
      // counts; the first row found wins for Alt and Super.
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
  // When no row carries an Alt or Super keysym, the usual Mod1 and Mod4 are taken instead.
  if (masks.alt == 0) masks.alt = Mod1Mask;
  if (masks.super == 0) masks.super = Mod4Mask;
  return masks;
}

}  // namespace murmelo::platform::x11
