#include "adapters/windows/url_opener_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "adapters/windows/wide_text.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace murmelo::platform {
namespace {

using testing::read_file;
using testing::TempDir;

// Wine's own way to a Unix path; null on Windows itself.
using UnixName = char* (*)(const wchar_t*);
UnixName wine_unix_name() {
  const FARPROC found =
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name");
  return reinterpret_cast<UnixName>(reinterpret_cast<void*>(found));
}

std::string unix_path(UnixName unix_name, const std::filesystem::path& path) {
  char* name = unix_name(path.c_str());
  if (name == nullptr) return {};
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// Under wine, the shell hands web addresses to winebrowser, which runs the first program of its
// list of browsers that starts (the desktop's xdg-open unless the prefix names others). A
// stand-in named there writes down the arguments it was given. On Windows itself the address
// would reach the user's real browser, so the test runs under wine only.
constexpr wchar_t kBrowsersKey[] = L"Software\\Wine\\WineBrowser";

class ShellOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    unix_name_ = wine_unix_name();
    if (unix_name_ == nullptr) GTEST_SKIP() << "opens the real browser outside wine";
    // A private file is one its user may run, and wine gives it the Unix mode to match.
    std::FILE* script = create_private_file(dir_ / "browser");
    ASSERT_NE(script, nullptr);
    // It writes beside itself: wine hands winebrowser's Unix programs the environment wine
    // started with, not the one of the Windows process.
    std::fputs(
        "#!/bin/sh\nout=\"$(dirname \"$0\")/args\"\n"
        "printf '%s\\n' \"$#\" \"$@\" > \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n",
        script);
    std::fclose(script);
    const std::wstring browsers = windows::to_wide(unix_path(unix_name_, dir_ / "browser"));
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, kBrowsersKey, L"Browsers", REG_SZ, browsers.c_str(),
                        static_cast<DWORD>((browsers.size() + 1) * sizeof(wchar_t))),
        ERROR_SUCCESS);
  }
  void TearDown() override {
    if (unix_name_ == nullptr) return;
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kBrowsersKey, L"Browsers");
  }

  // What the stand-in wrote, once it has run.
  std::string arguments() {
    const auto file = dir_ / "args";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < deadline) {
      Sleep(20);
    }
    return read_file(file);
  }

  TempDir dir_;
  UnixName unix_name_ = nullptr;
  ShellUrlOpener opener_;
};

TEST_F(ShellOpen, PassesTheAddressAsOneArgumentThatNoShellSees) {
  const std::string marker = unix_path(unix_name_, dir_ / "pwned");
  const std::string url = "https://quorvane.example/murmelo/help?a=1&b=2;touch " + marker +
                          "$(touch " + marker + ")`touch " + marker + "`'";
  ASSERT_TRUE(opener_.open(url).ok());
  EXPECT_EQ(arguments(), "1\n" + *browser_safe_address(url) + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "pwned"));
}

TEST(BrowserSafeAddress, OnlyWebAddressesWithNothingThatCouldEndTheArgument) {
  struct Case {
    const char* url;
    std::optional<std::string> safe;
  } cases[] = {
      {"https://quorvane.example/a?b=c&d#e", "https://quorvane.example/a?b=c&d#e"},
      {"HTTP://quorvane.example/", "HTTP://quorvane.example/"},
      {"https://q.example/\" --incognito \"x", "https://q.example/%22%20--incognito%20%22x"},
      {"https://q.example/<a>\tb\n|^`\\{}", "https://q.example/%3Ca%3E%09b%0A%7C%5E%60%5C%7B%7D"},
      {"https://q.example/\u00fc", "https://q.example/\u00fc"},
      {"file:///C:/Windows/System32/calc.exe", std::nullopt},
      {"C:\\Windows\\System32\\calc.exe", std::nullopt},
      {"calc", std::nullopt},
      {"--help", std::nullopt},
      {"mailto:someone@quorvane.example", std::nullopt},
      {"https:", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(browser_safe_address(c.url), c.safe);
  }
  EXPECT_FALSE(ShellUrlOpener().open("C:\\Windows\\System32\\calc.exe").ok());
}

}  // namespace
}  // namespace murmelo::platform
