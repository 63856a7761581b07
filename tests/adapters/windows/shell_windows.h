#pragma once

// What the tests see of wine's shell: its notification area and the menus on screen, and the
// user's hands (SendInput).
//
// Without a desktop window of its own (explorer /desktop), wine shows notify icons in its
// "Wine System Tray" window, one child window per icon, when the X display has no system tray of
// its own (the test desktop's has none): a click on that child is a real click on the icon.

#include <windows.h>

#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace murmelo::testing {

inline std::set<HWND> shown_notify_icons() {
  std::set<HWND> icons;
  HWND tray = FindWindowW(L"__winex11_standalone_tray", nullptr);
  if (tray == nullptr) return icons;
  for (HWND icon = GetWindow(tray, GW_CHILD); icon != nullptr;
       icon = GetWindow(icon, GW_HWNDNEXT)) {
    if (IsWindowVisible(icon)) icons.insert(icon);
  }
  return icons;
}

// The icons shown now that were not in `before`.
inline std::vector<HWND> new_notify_icons(const std::set<HWND>& before) {
  std::vector<HWND> added;
  for (HWND icon : shown_notify_icons()) {
    if (before.count(icon) == 0) added.push_back(icon);
  }
  return added;
}

// A real click in the middle of `window`.
inline void click(HWND window, bool right = false) {
  RECT area;
  GetWindowRect(window, &area);
  SetCursorPos((area.left + area.right) / 2, (area.top + area.bottom) / 2);
  INPUT input[2] = {};
  input[0].type = input[1].type = INPUT_MOUSE;
  input[0].mi.dwFlags = right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN;
  input[1].mi.dwFlags = right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP;
  SendInput(2, input, sizeof(INPUT));
}

// The pop-up menu on screen, if one is.
inline HWND shown_menu() {
  HWND menu = FindWindowW(L"#32768", nullptr);
  return menu != nullptr && IsWindowVisible(menu) ? menu : nullptr;
}

// From another thread, since a menu's own loop holds the thread that shows it: waits for a menu
// to show, notes where, then presses `keys` one after the other and waits for it to close.
inline std::future<RECT> press_in_menu(std::vector<WORD> keys) {
  return std::async(std::launch::async, [keys] {
    RECT where{};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    HWND menu = nullptr;
    while ((menu = shown_menu()) == nullptr && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (menu == nullptr) return where;
    GetWindowRect(menu, &where);
    auto press = [](WORD key) {
      INPUT input[2] = {};
      input[0].type = input[1].type = INPUT_KEYBOARD;
      input[0].ki.wVk = input[1].ki.wVk = key;
      input[1].ki.dwFlags = KEYEVENTF_KEYUP;
      SendInput(2, input, sizeof(INPUT));
    };
    for (const WORD key : keys) press(key);
    // A menu the keys left open would hold the test's thread for good: it is closed, and the
    // test finds nothing chosen.
    const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (shown_menu() != nullptr) {
      if (std::chrono::steady_clock::now() >= given_up) press(VK_ESCAPE);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return where;
  });
}

}  // namespace murmelo::testing
