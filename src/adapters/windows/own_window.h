#pragma once

// A window of the adapter's own that hands its messages to a function: the message-only window
// that receives the clipboard's requests, or the hidden top-level window the shell's notification
// area and the menus talk to. Its messages arrive on the thread that made it, through that thread's
// message loop.

#include <windows.h>

#include <functional>
#include <optional>

#include "base/result.h"

namespace murmelo::platform {

class OwnWindow {
 public:
  // What the window answers to a message; nothing leaves it to DefWindowProcW.
  using Handler = std::function<std::optional<LRESULT>(HWND, UINT, WPARAM, LPARAM)>;

  OwnWindow() = default;
  ~OwnWindow();
  OwnWindow(const OwnWindow&) = delete;
  OwnWindow& operator=(const OwnWindow&) = delete;

  // `parent` HWND_MESSAGE makes a message-only window; null a top-level one, never shown.
  Status create(const wchar_t* class_name, HWND parent, Handler handler);
  // Destroys the window now, on its own thread, while what the handler uses is still there: the
  // messages sent on the way out (WM_RENDERALLFORMATS) still reach it.
  void destroy();
  HWND handle() const { return window_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  Handler handler_;
};

}  // namespace murmelo::platform
