#pragma once

// Simulated keys through the desktop portal's RemoteDesktop interface, for Wayland desktops that
// offer no virtual keyboard protocol (KDE Plasma). The portal wants a session that the desktop
// has started for a keyboard; KDE starts it for a program outside a sandbox without asking, GNOME
// asks the user. The session is set up as soon as the adapter opens, on a thread of the adapter's
// own; until the desktop has started it, every keystroke fails with a text.
//
// Keys go out as Linux input event codes, which the desktop turns into symbols with the user's
// layout: "V" is the key where a US layout has its V. Each key event is a call to the portal that
// the calling thread waits for, so a combination reaches the desktop in order and has arrived when
// send_combo returns.
//
// Like every Wayland client, we learn nothing of the keys the user holds nor of Caps Lock's
// state: any_key_held() and caps_lock_on() are false.

#include <memory>
#include <string>

#include "platform/keyboard.h"

namespace murmelo::platform {

class PortalKeyboard final : public Keyboard {
 public:
  // Fails with a text when the session bus, the portal or its RemoteDesktop interface is missing.
  static Result<std::unique_ptr<PortalKeyboard>> open();
  ~PortalKeyboard() override;
  PortalKeyboard(const PortalKeyboard&) = delete;
  PortalKeyboard& operator=(const PortalKeyboard&) = delete;

  // Whether the desktop has started the session, so keys can be sent.
  bool ready();

  // Any thread but the adapter's own.
  Status send_combo(const KeyCombo& combo) override;
  Status press_key(const std::string& key) override;
  Status release_key(const std::string& key) override;
  bool caps_lock_on() override;
  bool any_key_held() override;
  Status click_caps_lock() override;

  struct Core;

 private:
  explicit PortalKeyboard(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace murmelo::platform
