#pragma once

// Simulated keyboard input and the state of the lock keys.

#include "base/result.h"
#include "platform/keys.h"

namespace murmelo::platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Presses and releases the combination in the focused application (paste, copy).
  virtual Status send_combo(const KeyCombo& combo) = 0;
  // Whether Caps Lock is toggled on.
  virtual bool caps_lock_on() = 0;
  // One press and release of Caps Lock, which flips its toggle.
  virtual Status click_caps_lock() = 0;
};

}  // namespace murmelo::platform
