#include "adapters/windows/clipboard_windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "adapters/windows/message_loop.h"
#include "adapters/windows/wide_text.h"

namespace murmelo::platform {
namespace {

using murmelo::testing::run_messages_until;

HWND message_window() {
  return CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

UINT format(const wchar_t* name) {
  return RegisterClipboardFormatW(name);
}

std::optional<DWORD> dword(UINT format) {
  HANDLE data = GetClipboardData(format);
  if (data == nullptr || GlobalSize(data) < sizeof(DWORD)) return std::nullopt;
  DWORD value;
  std::memcpy(&value, GlobalLock(data), sizeof value);
  GlobalUnlock(data);
  return value;
}

bool put(UINT format, const void* bytes, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  std::memcpy(GlobalLock(memory), bytes, size);
  GlobalUnlock(memory);
  return SetClipboardData(format, memory) != nullptr;
}

// Runs `work` on a thread of its own with a window of its own, while this thread turns its message
// loop: our adapter's window, which renders the text, is this thread's.
template <typename Work>
auto on_its_thread(Work work) {
  auto done = std::async(std::launch::async, [&work] {
    HWND window = message_window();
    auto result = work(window);
    DestroyWindow(window);
    return result;
  });
  EXPECT_TRUE(run_messages_until(
      [&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return done.get();
}

// Another program's side of the clipboard, played by a thread of ours with a window of its own:
// the system tells readers apart by the window that opened the clipboard.
class OtherProgram {
 public:
  // What it found on the clipboard.
  struct Read {
    std::optional<std::wstring> text;
    bool excluded = false;         // "ExcludeClipboardContentFromMonitorProcessing" is there
    std::optional<DWORD> history;  // "CanIncludeInClipboardHistory"
    std::optional<DWORD> cloud;    // "CanUploadToCloudClipboard"
  };

  // Reads the clipboard, or only which formats it holds, while this thread serves our window.
  static Read read(bool formats_only = false) {
    return on_its_thread([formats_only](HWND window) {
      Read read;
      if (!OpenClipboard(window)) return read;
      read.excluded =
          IsClipboardFormatAvailable(format(L"ExcludeClipboardContentFromMonitorProcessing"));
      read.history = dword(format(L"CanIncludeInClipboardHistory"));
      read.cloud = dword(format(L"CanUploadToCloudClipboard"));
      if (!formats_only) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
          read.text = static_cast<const wchar_t*>(GlobalLock(data));
          GlobalUnlock(data);
        }
      } else if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        read.text = L"";
      }
      CloseClipboard();
      return read;
    });
  }

  // Puts `text` on the clipboard as its own, with the markers given as DWORDs.
  static bool write(const std::wstring& text, bool excluded, std::optional<DWORD> history) {
    return on_its_thread([&](HWND window) {
      if (!OpenClipboard(window)) return false;
      bool done = EmptyClipboard() &&
                  put(CF_UNICODETEXT, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
      const DWORD zero = 0;
      if (excluded)
        done = done && put(format(L"ExcludeClipboardContentFromMonitorProcessing"), &zero, 4);
      if (history) done = done && put(format(L"CanIncludeInClipboardHistory"), &*history, 4);
      CloseClipboard();
      return done;
    });
  }

  // Keeps the clipboard open for a moment, as programs do while they read it.
  static std::future<void> hold_open(std::atomic<bool>& opened) {
    return std::async(std::launch::async, [&opened] {
      HWND window = message_window();
      if (OpenClipboard(window)) {
        opened = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        CloseClipboard();
      }
      opened = true;
      DestroyWindow(window);
    });
  }
};

// A window of another process: the desktop's, which wine's explorer.exe makes, as Windows' own
// session does.
HWND foreign_window() {
  return GetDesktopWindow();
}

class WindowsClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(clipboard.ready()); }
  WindowsClipboard clipboard;
};

TEST_F(WindowsClipboardTest, OtherProgramsReadTheTextAndTheMarkersOfTextKeptOutOfHistory) {
  const std::string text = "Grüße, naïve café ✓ 日本語 🎤";
  for (const ClipboardHistory history : {ClipboardHistory::kSkip, ClipboardHistory::kKeep}) {
    SCOPED_TRACE(history == ClipboardHistory::kSkip ? "skip" : "keep");
    ASSERT_TRUE(clipboard.set_text(text, history).ok());
    const bool skip = history == ClipboardHistory::kSkip;
    EXPECT_EQ(clipboard.snapshot(), (ClipboardSnapshot{text, skip}));
    const OtherProgram::Read read = OtherProgram::read();
    EXPECT_EQ(read.text, windows::to_wide(text));
    EXPECT_EQ(read.excluded, skip);
    EXPECT_EQ(read.history, skip ? std::optional<DWORD>(0) : std::nullopt);
    EXPECT_EQ(read.cloud, skip ? std::optional<DWORD>(0) : std::nullopt);
    // Another adapter, as another program would, finds the text and how it was marked.
    WindowsClipboard other;
    EXPECT_EQ(other.snapshot(), (ClipboardSnapshot{text, skip}));
  }
}

// A password manager marks what it copies; put back after a dictation, the text carries the same
// mark again.
TEST_F(WindowsClipboardTest, ASnapshotIsSensitiveWhenItsOwnerMarkedItSoAndIsPutBackSo) {
  struct Case {
    const char* name;
    bool excluded;
    std::optional<DWORD> history;
    bool sensitive;
  };
  for (const Case& c :
       {Case{"unmarked", false, std::nullopt, false},
        Case{"kept from monitors", true, std::nullopt, true},
        Case{"kept from history", false, 0, true}, Case{"allowed in history", false, 1, false}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(OtherProgram::write(L"correct horse ✓", c.excluded, c.history));
    const std::optional<ClipboardSnapshot> snapshot = clipboard.snapshot();
    ASSERT_EQ(snapshot, (ClipboardSnapshot{"correct horse ✓", c.sensitive}));

    ASSERT_TRUE(clipboard.set_text("dictated", ClipboardHistory::kSkip).ok());
    ASSERT_TRUE(restore(clipboard, *snapshot).ok());
    const OtherProgram::Read read = OtherProgram::read();
    EXPECT_EQ(read.text, L"correct horse ✓");
    EXPECT_EQ(read.excluded, c.sensitive);
  }
}

// Who read the text is told by the process of the window that opened the clipboard: the paste's
// target, or another program (a clipboard manager). Reads before the paste do not count, and a
// program that only looks at which formats there are has read nothing.
TEST_F(WindowsClipboardTest, TellsTheTargetsReadFromOtherProgramsReads) {
  HWND target =
      CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(target, nullptr);
  DWORD foreign_process = 0;
  GetWindowThreadProcessId(foreign_window(), &foreign_process);
  ASSERT_NE(foreign_process, GetCurrentProcessId());
  struct Case {
    const char* name;
    bool read_before_paste;
    std::uint64_t target;
    bool formats_only;
    TextReaders readers;
  };
  const auto ours = reinterpret_cast<std::uintptr_t>(target);
  const auto theirs = reinterpret_cast<std::uintptr_t>(foreign_window());
  for (const Case& c : {Case{"the target's process", false, ours, false, TextReaders::kTarget},
                        Case{"another process", false, theirs, false, TextReaders::kOthers},
                        Case{"an unknown target", false, 0, false, TextReaders::kTarget},
                        Case{"read before and after", true, ours, false, TextReaders::kTarget},
                        Case{"formats only", false, ours, true, TextReaders::kNobody}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(clipboard.set_text("dictated", ClipboardHistory::kSkip).ok());
    if (c.read_before_paste) {
      EXPECT_EQ(OtherProgram::read().text, L"dictated");
      EXPECT_EQ(clipboard.text_readers(), TextReaders::kNobody);
    }
    clipboard.expect_paste(c.target);
    EXPECT_EQ(clipboard.text_readers(), TextReaders::kNobody);
    EXPECT_TRUE(OtherProgram::read(c.formats_only).text);
    EXPECT_EQ(clipboard.text_readers(), c.readers);
  }
  DestroyWindow(target);
}

TEST_F(WindowsClipboardTest, ClearLeavesNothingAndNoOwner) {
  ASSERT_TRUE(clipboard.set_text("dictated", ClipboardHistory::kKeep).ok());
  clipboard.expect_paste(0);
  ASSERT_TRUE(clipboard.clear().ok());
  EXPECT_EQ(clipboard.text(), std::nullopt);
  EXPECT_EQ(OtherProgram::read().text, std::nullopt);
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  EXPECT_EQ(clipboard.text_readers(), TextReaders::kNobody);
}

// The text left for the user stays on the clipboard when the program ends.
TEST_F(WindowsClipboardTest, TheTextOutlivesTheAdapter) {
  {
    WindowsClipboard leaving;
    ASSERT_TRUE(leaving.set_text("left for the user", ClipboardHistory::kKeep).ok());
  }
  EXPECT_EQ(OtherProgram::read().text, L"left for the user");
}

// The delivery runs on pool threads while the main loop serves the window; a program that holds
// the clipboard open for a moment is waited for.
TEST_F(WindowsClipboardTest, WorksFromAnotherThreadAndWaitsForAProgramHoldingTheClipboard) {
  std::atomic<bool> opened = false;
  std::future<void> holder = OtherProgram::hold_open(opened);
  while (!opened) std::this_thread::yield();
  std::optional<std::string> read_back;
  bool set = false;
  bool cleared = false;
  std::optional<std::string> after_clear = "unset";
  auto worker = std::async(std::launch::async, [&] {
    set = clipboard.set_text("from a worker", ClipboardHistory::kKeep).ok();
    read_back = clipboard.text();
    cleared = clipboard.clear().ok();
    after_clear = clipboard.text();
  });
  ASSERT_TRUE(run_messages_until(
      [&] { return worker.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  holder.get();
  EXPECT_TRUE(set);
  EXPECT_EQ(read_back, "from a worker");
  EXPECT_TRUE(cleared);
  EXPECT_EQ(after_clear, std::nullopt);
}

}  // namespace
}  // namespace murmelo::platform
