#pragma once

// Simulated keyboard input and the state of the lock keys.

#include <string>

#include "base/result.h"
#include "platform/keys.h"

namespace murmelo::platform {

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Presses and releases the combination in the focused application (paste, copy).
  virtual Status send_combo(const KeyCombo& combo) = 0;
  // One key down or up, by its canonical name or a modifier ("Control", "Shift", "Alt", "Super"):
  // a paste holds Control around the V, and a copy first lets go of modifiers the user still holds.
  virtual Status press_key(const std::string& key) = 0;
  virtual Status release_key(const std::string& key) = 0;
  // Whether Caps Lock is toggled on.
  virtual bool caps_lock_on() = 0;
  // Whether the user holds any key down now. While a shortcut's key is held the system may hand
  // every key to the shortcut's owner, so a keystroke sent then never reaches the application.
  virtual bool any_key_held() = 0;
  // One press and release of Caps Lock, which flips its toggle.
  virtual Status click_caps_lock() = 0;
};

}  // namespace murmelo::platform
