#pragma once

// Notifications as the balloon of a notify icon of their own (Shell_NotifyIconW with NIF_INFO),
// which Windows 10 and later show as a toast of the program, and older shells (and wine) as a
// balloon by the notification area. A toast of its own would need the WinRT notification API and
// a registered application identity (a Start menu shortcut carrying an AppUserModelID); mingw-w64
// ships no usable headers for that API and wine implements it barely, while the balloon is plain
// Win32 that every shell shows. The icon is there only while a balloon shows: it goes when the
// shell says the balloon timed out, was clicked or hidden, or after half a minute at most.

#include <windows.h>

#include <string>

#include "adapters/windows/own_window.h"
#include "platform/notifier.h"

namespace murmelo::platform {

class BalloonNotifier final : public Notifier {
 public:
  // The message the shell sends the window about the balloon's icon.
  static constexpr UINT kIconMessage = WM_APP + 1;

  // On the thread whose message loop shows the balloons; they are dropped when its window cannot
  // be made.
  explicit BalloonNotifier(std::string app_name);
  ~BalloonNotifier() override;

  // Any thread: the balloon is shown from the message loop.
  void notify(const std::string& title, const std::string& body) override;

  // Whether the balloon's icon is in the notification area (for tests).
  bool showing() const { return showing_; }
  HWND window() const { return window_.handle(); }

 private:
  struct Balloon {
    std::string title;
    std::string body;
  };
  std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void show(const Balloon& balloon);
  void remove_icon();

  const std::string app_name_;
  HICON small_icon_ = nullptr;
  HICON large_icon_ = nullptr;
  bool showing_ = false;  // on the window's thread only
  OwnWindow window_;
};

}  // namespace murmelo::platform
