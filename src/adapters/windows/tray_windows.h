#pragma once

// The tray as the notification area's icon (Shell_NotifyIconW), owned by a hidden top-level window
// of ours: Explorer broadcasts "TaskbarCreated" to top-level windows when it (re)starts, and the
// icon is added again then. The icon speaks NOTIFYICON_VERSION_4 where the shell does: a left click
// (or Enter on the icon) selects it, which activates; a right click or the menu key asks for the
// context menu, a native pop-up menu at the spot the shell names. Its handlers run on the message
// loop of the thread that created it.

#include <windows.h>

#include "adapters/windows/own_window.h"
#include "platform/tray.h"

namespace murmelo::platform {

class WindowsTray final : public Tray {
 public:
  // The message the shell sends the window about the icon.
  static constexpr UINT kIconMessage = WM_APP + 1;

  WindowsTray() = default;
  ~WindowsTray() override;

  // On the thread whose message loop runs the handlers. Fails when the shell takes no icon (none
  // runs): the icon is added should one start later.
  Status create(TrayConfig config) override;

  // The window the shell talks to (for tests).
  HWND window() const { return window_.handle(); }
  // Whether the shell took NOTIFYICON_VERSION_4 (for tests: the form of kIconMessage).
  bool speaks_version_4() const { return version_4_; }

 private:
  std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam);
  Status add_icon();
  void show_menu(POINT at);

  TrayConfig config_;
  UINT taskbar_created_ = 0;
  HICON icon_ = nullptr;
  bool added_ = false;
  bool version_4_ = false;
  OwnWindow window_;
};

}  // namespace murmelo::platform
