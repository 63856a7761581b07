#pragma once

// A visible window of the test's own, brought to the front, that keeps what the keyboard gives it:
// the characters (WM_CHAR), the keys pressed and released (WM_KEYDOWN, WM_KEYUP and their WM_SYS
// twins) and a lone Alt's call of the menu. Keys typed by the adapters land here, as they would in
// the application the user dictates into.

#include <windows.h>

#include <string>
#include <vector>

#include "message_loop.h"

namespace murmelo::testing {

class TestWindow {
 public:
  explicit TestWindow(const wchar_t* title = L"Murmelo test window") {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &TestWindow::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"MurmeloTestWindow";
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, window_class.lpszClassName, title, WS_OVERLAPPEDWINDOW, 40, 40,
                              320, 200, nullptr, nullptr, window_class.hInstance, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(window_);
    run_messages_until([this] { return focused(); });
  }
  ~TestWindow() {
    DestroyWindow(window_);
    run_messages_for(std::chrono::milliseconds(50));
  }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HWND handle() const { return window_; }
  bool focused() const { return GetForegroundWindow() == window_ && GetFocus() == window_; }

  // Turns the message loop until the characters typed so far are `expected`; what they are then.
  std::wstring wait_for_text(const std::wstring& expected) {
    run_messages_until([&] { return text_ == expected; });
    return text_;
  }
  // Turns the message loop until the key's press arrived; whether it did.
  bool wait_for_key(UINT virtual_key) {
    return run_messages_until([&] { return pressed(virtual_key); });
  }
  bool pressed(UINT virtual_key) const { return contains(keys_, virtual_key); }
  bool pressed_extended(UINT virtual_key) const { return contains(extended_, virtual_key); }
  bool released(UINT virtual_key) const { return contains(released_, virtual_key); }
  const std::wstring& text() const { return text_; }
  bool menu_keyed() const { return menu_keyed_; }
  void clear() {
    text_.clear();
    keys_.clear();
    extended_.clear();
    released_.clear();
  }

 private:
  static bool contains(const std::vector<UINT>& keys, UINT virtual_key) {
    for (UINT key : keys) {
      if (key == virtual_key) return true;
    }
    return false;
  }
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr) {
      if (message == WM_CHAR) self->text_.push_back(static_cast<wchar_t>(wparam));
      if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
        self->keys_.push_back(static_cast<UINT>(wparam));
        // Bit 24: the key sent the 0xE0 prefix, as the arrows beside the letters do.
        if (lparam & (1 << 24)) self->extended_.push_back(static_cast<UINT>(wparam));
      }
      if (message == WM_KEYUP || message == WM_SYSKEYUP) {
        self->released_.push_back(static_cast<UINT>(wparam));
      }
      // Alt tapped alone: the window would go into its menu and take the next keys there.
      if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == SC_KEYMENU) {
        self->menu_keyed_ = true;
        return 0;
      }
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  HWND window_ = nullptr;
  std::wstring text_;
  std::vector<UINT> keys_;
  std::vector<UINT> extended_;
  std::vector<UINT> released_;
  bool menu_keyed_ = false;
};

// Whether the tests run under wine, for the few things wine does not do as Windows does.
inline bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// A key as the user's keyboard would give it: by virtual key, without the mark of the program's own
// keys. `repeats` more presses come before the release is left to the caller.
inline void user_key(WORD virtual_key, bool down, int repeats = 0) {
  std::vector<INPUT> inputs(static_cast<std::size_t>(repeats) + 1);
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(virtual_key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

}  // namespace murmelo::testing
