#include "adapters/windows/notifier_windows.h"

#include <gtest/gtest.h>

#include <thread>

#include "adapters/windows/message_loop.h"
#include "adapters/windows/shell_windows.h"

namespace murmelo::platform {
namespace {

using namespace murmelo::testing;

// A balloon on screen: wine's shell shows it as a tooltip window of its own process.
bool balloon_shown() {
  for (HWND window = FindWindowExW(nullptr, nullptr, L"tooltips_class32", nullptr);
       window != nullptr; window = FindWindowExW(nullptr, window, L"tooltips_class32", nullptr)) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() && IsWindowVisible(window)) return true;
  }
  return false;
}

// Wine's shell never tells the icon's window that a balloon timed out (Windows does, with
// NIN_BALLOONTIMEOUT); the icon then goes after its half minute, or with the notifier.
TEST(WindowsNotifierTest, ABalloonShowsWithTheProgramsIconWhileItLasts) {
  // Away from the notification area, whose icons show tooltips of the same kind when hovered.
  SetCursorPos(600, 500);
  const std::set<HWND> before = shown_notify_icons();
  ASSERT_FALSE(balloon_shown());
  {
    std::unique_ptr<Notifier> notifier = make_notifier("Murmelo", "app.murmelo.Murmelo");
    ASSERT_NE(notifier, nullptr);
    // From a worker, as the backend's notices come.
    std::thread([&] { notifier->notify("Dictation failed ✗", "The microphone is busy."); }).join();
    EXPECT_TRUE(run_messages_until([&] { return new_notify_icons(before).size() == 1; }));
    EXPECT_TRUE(run_messages_until(balloon_shown));
  }
  EXPECT_TRUE(run_messages_until([&] { return new_notify_icons(before).empty(); }));
}

}  // namespace
}  // namespace murmelo::platform
