#include "adapters/windows/launch_at_login_windows.h"

#include <windows.h>
// After windows.h, which it needs.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>

namespace murmelo::platform {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr wchar_t kApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::optional<std::wstring> run_value(const std::wstring& name) {
  wchar_t value[2048] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

void set_run_value(const std::wstring& name, const std::wstring& value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

// Task Manager's switch for the entry: 3 then a time stamp while off, 2 and zeros while on.
void switch_entry(const std::wstring& name, BYTE state) {
  BYTE value[12] = {state};
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kApprovedKey, name.c_str(), REG_BINARY, value,
                            sizeof value),
            ERROR_SUCCESS);
}

// The user's Run key in the test's own wine prefix, under a name no one else uses.
class RunKey : public ::testing::Test {
 protected:
  void TearDown() override {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, name_.c_str());
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, name_.c_str());
  }

  std::string app_name_ = "Murmelo Test " + std::to_string(GetCurrentProcessId());
  std::wstring name_ = std::filesystem::path(app_name_).wstring();
  std::filesystem::path program_ = L"C:\\Program Files\\Murmelo \u00fc\\murmelo.exe";
};

TEST_F(RunKey, EnablesWithTheQuotedProgramAndHiddenAndDisablesByRemovingTheValue) {
  RunKeyLaunchAtLogin launch(app_name_, program_);
  EXPECT_FALSE(launch.is_enabled());

  ASSERT_TRUE(launch.enable().ok());
  EXPECT_EQ(run_value(name_), L"\"C:\\Program Files\\Murmelo \u00fc\\murmelo.exe\" --hidden");
  EXPECT_TRUE(launch.is_enabled());
  // Read back the way the shell does: exactly our program and its one argument.
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(run_value(name_)->c_str(), &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(std::filesystem::path(arguments[0]), program_);
  EXPECT_STREQ(arguments[1], L"--hidden");
  LocalFree(arguments);

  ASSERT_TRUE(launch.disable().ok());
  EXPECT_FALSE(run_value(name_));
  EXPECT_FALSE(launch.is_enabled());
  EXPECT_TRUE(launch.disable().ok());  // nothing to remove
}

TEST_F(RunKey, EnabledOnlyForThisProgramAndWhileTheUserLeavesItSwitchedOn) {
  RunKeyLaunchAtLogin launch(app_name_, program_);
  struct Case {
    const char* what;
    std::wstring value;
    bool enabled;
  } cases[] = {
      {"this program", L"\"C:\\Program Files\\Murmelo \u00fc\\murmelo.exe\" --hidden", true},
      {"written in other capitals", L"\"c:\\program files\\MURMELO \u00dc\\murmelo.EXE\"", true},
      {"another copy", L"\"C:\\Old\\murmelo.exe\" --hidden", false},
      {"a folder of the same beginning", L"\"C:\\Program Files\\Murmelo \u00fc\\murmelo.exe.old\"",
       false},
      {"unquoted", L"C:\\Other\\murmelo.exe --hidden", false},
      {"an unclosed quote", L"\"C:\\Program Files\\Murmelo \u00fc\\murmelo.exe", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_run_value(name_, c.value);
    EXPECT_EQ(launch.is_enabled(), c.enabled);
  }

  // Switched off in Task Manager: not enabled; enabling again switches it back on.
  ASSERT_TRUE(launch.enable().ok());
  switch_entry(name_, 3);
  EXPECT_FALSE(launch.is_enabled());
  switch_entry(name_, 2);
  EXPECT_TRUE(launch.is_enabled());
  switch_entry(name_, 3);
  ASSERT_TRUE(launch.enable().ok());
  EXPECT_TRUE(launch.is_enabled());

  // The factory's entry points at the running executable.
  auto own = make_launch_at_login("app.murmelo.Murmelo", app_name_);
  EXPECT_FALSE(own->is_enabled());
  ASSERT_TRUE(own->enable().ok());
  EXPECT_TRUE(own->is_enabled());
  EXPECT_NE(run_value(name_)->find(L"test_adapters.exe\" --hidden"), std::wstring::npos);
}

}  // namespace
}  // namespace murmelo::platform
