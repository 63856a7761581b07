#pragma once

// Stand-ins for the facilities that this desktop does not offer yet: global shortcuts, simulated
// typing, the clipboard, the focused window and pop-up menus. Each does nothing and fails with a
// text that says so, so the program runs and the pages show why a dictation cannot be delivered.

#include "platform/clipboard.h"
#include "platform/foreground_window.h"
#include "platform/global_shortcuts.h"
#include "platform/keyboard.h"
#include "platform/popup_menu.h"

namespace murmelo::platform::desktop {

class UnavailableGlobalShortcuts final : public GlobalShortcuts {
 public:
  void set_handler(Handler handler) override;
  Status register_combo(const KeyCombo& combo) override;
  Status unregister_combo(const KeyCombo& combo) override;
  void unregister_all() override;
  bool is_registered(const KeyCombo& combo) override;
};

class UnavailableKeyboard final : public Keyboard {
 public:
  Status send_combo(const KeyCombo& combo) override;
  Status press_key(const std::string& key) override;
  Status release_key(const std::string& key) override;
  bool caps_lock_on() override;
  Status click_caps_lock() override;
};

class UnavailableClipboard final : public Clipboard {
 public:
  std::optional<std::string> text() override;
  Status set_text(const std::string& text) override;
  Status clear() override;
};

class UnavailableForegroundWindow final : public ForegroundWindow {
 public:
  std::optional<WindowInfo> current() override;
};

class UnavailablePopupMenu final : public PopupMenu {
 public:
  void set_handler(Handler handler) override;
  Status show(const std::vector<MenuItem>& items, MenuAnchor anchor) override;
};

}  // namespace murmelo::platform::desktop
