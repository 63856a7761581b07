#pragma once

// Stand-ins for the X11 facilities when the display has no X11 server behind it (a Wayland session
// without XWayland): global shortcuts, simulated typing and the focused window. Each does nothing
// and fails with a text that says so, so the program runs and the pages show why.

#include "platform/foreground_window.h"
#include "platform/global_shortcuts.h"
#include "platform/keyboard.h"

namespace murmelo::platform::fallback {

class UnavailableGlobalShortcuts final : public GlobalShortcuts {
 public:
  void set_handler(Handler handler) override;
  Status register_combo(const KeyCombo& combo) override;
  Status unregister_combo(const KeyCombo& combo) override;
  void unregister_all() override;
  bool is_registered(const KeyCombo& combo) override;
  Status can_register(const KeyCombo& combo) override;
};

class UnavailableKeyboard final : public Keyboard {
 public:
  Status send_combo(const KeyCombo& combo) override;
  Status press_key(const std::string& key) override;
  Status release_key(const std::string& key) override;
  bool caps_lock_on() override;
  bool any_key_held() override;
  Status click_caps_lock() override;
};

class UnavailableForegroundWindow final : public ForegroundWindow {
 public:
  std::optional<WindowInfo> current() override;
};

}  // namespace murmelo::platform::fallback
