#pragma once

// System-wide shortcuts. Events arrive on the main loop.

#include <functional>

#include "base/result.h"
#include "platform/keys.h"

namespace murmelo::platform {

enum class KeyState { kPressed, kReleased };

class GlobalShortcuts {
 public:
  using Handler = std::function<void(const KeyCombo& combo, KeyState state)>;
  virtual ~GlobalShortcuts() = default;

  // The one handler for every registered combination.
  virtual void set_handler(Handler handler) = 0;
  // Fails with a text when the combination cannot be grabbed (for example another program owns it).
  virtual Status register_combo(const KeyCombo& combo) = 0;
  virtual Status unregister_combo(const KeyCombo& combo) = 0;
  virtual void unregister_all() = 0;
  virtual bool is_registered(const KeyCombo& combo) = 0;
  // Whether register_combo would take the combination, leaving every registration as it was: a
  // combination already registered here is ours and can be had; otherwise the text register_combo
  // would fail with.
  virtual Status can_register(const KeyCombo& combo) = 0;
};

}  // namespace murmelo::platform
