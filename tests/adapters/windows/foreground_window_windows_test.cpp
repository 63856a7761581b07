#include "adapters/windows/foreground_window_windows.h"

#include <gtest/gtest.h>

#include "message_loop.h"
#include "test_window.h"

namespace murmelo::platform {
namespace {

TEST(WindowsForegroundWindow, TellsTheFocusedWindowItsProgramAndHandle) {
  testing::TestWindow target(L"Notes — ünïcode ✓");
  ASSERT_TRUE(target.focused());
  auto info = WindowsForegroundWindow().current();
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->title, "Notes — ünïcode ✓");
  // The test program has no version resource: its file name stands in.
  EXPECT_EQ(info->program, "test_adapters");
  EXPECT_FALSE(info->terminal);
  EXPECT_EQ(info->handle, reinterpret_cast<std::uintptr_t>(target.handle()));
}

// A program that describes itself in its version resource (wine's registry editor does) is known
// by that description.
TEST(WindowsForegroundWindow, NamesAProgramByItsFileDescription) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  wchar_t command[] = L"regedit.exe";
  ASSERT_TRUE(CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  WaitForInputIdle(process.hProcess, 10000);
  std::optional<WindowInfo> info;
  testing::run_messages_until(
      [&] {
        info = WindowsForegroundWindow().current();
        DWORD owner = 0;
        GetWindowThreadProcessId(reinterpret_cast<HWND>(info ? info->handle : 0), &owner);
        return owner == process.dwProcessId;
      },
      std::chrono::seconds(20));
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 5000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_TRUE(info.has_value());
  EXPECT_EQ(info->program, "Wine Registry Editor");
  EXPECT_FALSE(info->terminal);
}

}  // namespace
}  // namespace murmelo::platform
