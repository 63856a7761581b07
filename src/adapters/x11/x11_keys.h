#pragma once

// The modifier masks of the X keyboard mapping in use (Alt, Super and NumLock sit on whichever ModN
// the mapping puts them). Key names are XKB's: adapters/xkb/key_names.h.

#include <cstdint>
#include <string>

typedef struct _XDisplay Display;

namespace murmelo::platform::x11 {

// Xlib's KeySym, without Xlib's macros in every file that includes this one.
using KeySymbol = unsigned long;

struct ModifierMasks {
  unsigned shift = 1u << 0;    // ShiftMask
  unsigned control = 1u << 2;  // ControlMask
  unsigned alt = 0;
  unsigned super = 0;
  unsigned num_lock = 0;

  // The X modifier state of a KeyCombo's modifiers.
  unsigned state_of(std::uint8_t modifiers) const;
  // The KeyCombo modifiers of an X event's state; Lock, NumLock and the buttons are left out.
  std::uint8_t modifiers_of(unsigned state) const;
};

// Reads the masks from the server's modifier mapping.
ModifierMasks modifier_masks(Display* display);

}  // namespace murmelo::platform::x11
