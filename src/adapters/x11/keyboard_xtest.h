#pragma once

// Simulated keys through the XTest extension, on a display connection of the adapter's own.
//
// A key is sent by the keycode that gives its keysym in the keyboard layout the user has active.
// When the active layout has no such key (a Cyrillic or Greek layout has no Latin V), the key is
// taken from another layout of the keymap, sent with that layout locked for the moment; when no
// layout has it, a keycode with no symbols is given the keysym (and gets its emptiness back when
// the adapter goes). Modifiers that the user still holds when a combination is sent, and that the
// combination does not want, are let go first: Ctrl+Alt of a shortcut must not turn Ctrl+V into
// Ctrl+Alt+V. They are not pressed again afterwards, since the user may have let go of them in the
// meantime and a modifier left down is far worse than one released early.
//
// Caps Lock's toggle is the locked Lock modifier of the XKB state (its light follows it).

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "adapters/x11/x11_keys.h"
#include "platform/keyboard.h"

struct _XkbDesc;

namespace murmelo::platform {

class XTestKeyboard final : public Keyboard {
 public:
  // Connects to the display named by $DISPLAY; fails without a display or without XTest.
  static Result<std::unique_ptr<XTestKeyboard>> open();
  ~XTestKeyboard() override;

  Status send_combo(const KeyCombo& combo) override;
  Status press_key(const std::string& key) override;
  Status release_key(const std::string& key) override;
  bool caps_lock_on() override;
  bool any_key_held() override;
  Status click_caps_lock() override;

 private:
  // Where a keysym is typed: its keycode, and the layout (XKB group) to lock while it is sent
  // when that is not the active one.
  struct KeyLocation {
    std::uint8_t code = 0;
    std::optional<int> group;
  };

  explicit XTestKeyboard(Display* display);
  // With mutex_ held.
  Result<KeyLocation> locate(const std::string& key);
  void fake(std::uint8_t code, bool down);
  // Every key now down that carries one of `masks` (Shift, Control, Mod1 to Mod5).
  std::vector<std::uint8_t> held_modifier_keys(unsigned masks);
  unsigned wanted_modifiers(const KeyCombo& combo);
  // The keymap's symbols and the modifier map, read once and kept until the server says that
  // either changed. Call right after a round trip: the change's notice then waits in the queue.
  struct ModifierRows {
    int per_row = 0;  // keycodes in each of the eight modifier rows
    std::vector<std::uint8_t> codes;
  };
  _XkbDesc* keymap();  // null when it cannot be read
  const ModifierRows& modifier_rows();
  void forget_changed_maps();

  Display* display_;
  int xkb_event_type_ = -1;
  _XkbDesc* keymap_ = nullptr;
  std::optional<ModifierRows> modifier_rows_;
  std::mutex mutex_;
  x11::ModifierMasks masks_;
  std::set<std::uint8_t> pressed_;  // down by press_key, until release_key
  // Keycodes with no symbols of their own, given one.
  std::map<x11::KeySymbol, std::uint8_t> borrowed_;
};

}  // namespace murmelo::platform
