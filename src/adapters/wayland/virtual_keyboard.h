#pragma once

// Simulated keys on a Wayland desktop through the virtual keyboard protocol
// (zwp_virtual_keyboard_v1, which wlroots compositors such as sway offer), on a connection of the
// adapter's own.
//
// The virtual keyboard gets the keymap of the user's keyboard, which the compositor hands every
// client of the seat (or, on a seat without a keyboard, the one the XKB_DEFAULT_* variables name):
// a key is sent by the keycode that gives its keysym there, so Ctrl+V is the V of the user's
// layout. When the first layout has no such key (a Cyrillic layout has no Latin V), the key of the
// first layout that has it is sent with that layout chosen for the moment. Modifiers are keys
// pressed and released as the user's own are, with the modifier state the protocol wants beside
// them.
//
// Wayland tells no client about keys pressed for other clients, nor about the lock keys' state
// unless it has the focus: any_key_held() and caps_lock_on() are false. On Wayland the compositor's
// own key bindings start a dictation, not a CapsLock grab.

#include <memory>
#include <mutex>
#include <string>

#include "platform/keyboard.h"

namespace murmelo::platform {

class WaylandVirtualKeyboard final : public Keyboard {
 public:
  // Connects to the compositor at `socket` (a name in $XDG_RUNTIME_DIR or a path; empty: that of
  // $WAYLAND_DISPLAY); fails when there is none or it offers no virtual keyboard.
  static Result<std::unique_ptr<WaylandVirtualKeyboard>> open(const std::string& socket = {});
  ~WaylandVirtualKeyboard() override;
  WaylandVirtualKeyboard(const WaylandVirtualKeyboard&) = delete;
  WaylandVirtualKeyboard& operator=(const WaylandVirtualKeyboard&) = delete;

  Status send_combo(const KeyCombo& combo) override;
  Status press_key(const std::string& key) override;
  Status release_key(const std::string& key) override;
  bool caps_lock_on() override;
  bool any_key_held() override;
  Status click_caps_lock() override;

  struct Session;

 private:
  explicit WaylandVirtualKeyboard(std::unique_ptr<Session> session);

  std::mutex mutex_;  // every call: the connection is used by one thread at a time
  std::unique_ptr<Session> session_;
};

}  // namespace murmelo::platform
