#pragma once

// A window of the adapter's own that hands its messages to a function: the message-only window
// that receives the clipboard's requests, or the hidden top-level window the shell's notification
// area and the menus talk to. Its messages arrive on the thread that made it, through that thread's
// message loop.

#include <windows.h>

#include <functional>
#include <memory>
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

  // Hands `payload` to the window's thread with `message` (as its LPARAM), where the handler takes
  // it back with `take_posted`. False when the window cannot take it; the payload is then freed.
  template <typename T>
  bool post_owned(UINT message, std::unique_ptr<T> payload) {
    if (window_ == nullptr ||
        !PostMessageW(window_, message, 0, reinterpret_cast<LPARAM>(payload.get()))) {
      return false;
    }
    (void)payload.release();
    return true;
  }
  template <typename T>
  static std::unique_ptr<T> take_posted(LPARAM lparam) {
    return std::unique_ptr<T>(reinterpret_cast<T*>(lparam));
  }
  // Frees the payloads of `message` that the window has not handled yet: before it goes.
  template <typename T>
  void drop_posted(UINT message) {
    MSG waiting;
    while (window_ != nullptr && PeekMessageW(&waiting, window_, message, message, PM_REMOVE)) {
      (void)take_posted<T>(waiting.lParam);
    }
  }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  Handler handler_;
};

}  // namespace murmelo::platform
