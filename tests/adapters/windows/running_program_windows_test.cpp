/*
 * Checks activate_running_action against a fake running copy: a message-only window on its own
 * thread that takes WM_COPYDATA tagged with kRunningActionTag. The window stores the bytes as the
 * last action and answers kRunningActionDone only for "dictate-toggle". With no such window the
 * call succeeds but yields false. A name the window answers with 0 makes the call fail, although
 * the name is still recorded.
 */
#include "adapters/windows/running_program_windows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/running_program.h"

namespace {

using murmelo::platform::activate_running_action;
namespace windows = murmelo::platform::windows;

constexpr const char* kApplicationId = "test.murmelo.RunningProgram";

// A stand-in for the running program: its message-only window on a thread of its own, as the
// program's main loop would hold it, answering actions it knows.
class RunningProgram {
 public:
  // The constructor spins until run has created the window and stored this in it, so messages and
  // the destructor find both.
  RunningProgram() {
    thread_ = std::thread([this] { run(); });
    while (!ready_) std::this_thread::yield();
  }
  // WM_CLOSE goes to the window's own thread, where procedure destroys the window and ends the
  // loop; join then waits for the class to be unregistered.
  ~RunningProgram() {
    PostMessageW(window_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  std::string last_action() const { return last_action_; }

 private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      // Other tags are answered with 0 and leave the state alone.
      if (data->dwData != windows::kRunningActionTag) return 0;
      auto* self = reinterpret_cast<RunningProgram*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      // Exactly cbData bytes are taken, with no terminator expected: 14 for "dictate-toggle".
      self->last_action_.assign(static_cast<const char*>(data->lpData), data->cbData);
      return self->last_action_ == "dictate-toggle" ? windows::kRunningActionDone : 0;
    }
    if (message == WM_CLOSE) {
      DestroyWindow(window);
      PostQuitMessage(0);
      return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
  }

  void run() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    // The class name is the same text as kApplicationId.
    window_class.lpszClassName = L"test.murmelo.RunningProgram";
    RegisterClassW(&window_class);
    window_ = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, window_class.hInstance, nullptr);
    // The pointer is stored before ready_ is set, so procedure finds the object once the
    // constructor returns.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ready_ = true;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    UnregisterClassW(window_class.lpszClassName, window_class.hInstance);
  }

  std::thread thread_;
  HWND window_ = nullptr;
  std::atomic<bool> ready_{false};
  std::string last_action_;
};

TEST(RunningProgramWindows, NoCopyRunningIsNotAFailure) {
  const auto done = activate_running_action(kApplicationId, "dictate-toggle");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_FALSE(*done);
}

TEST(RunningProgramWindows, TheRunningCopyReceivesTheActionByName) {
  RunningProgram program;
  const auto done = activate_running_action(kApplicationId, "dictate-toggle");
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(*done);
  EXPECT_EQ(program.last_action(), "dictate-toggle");

  // The fake answers 0 for this name, which the call reports as an error, yet the name still
  // arrived.
  const auto refused = activate_running_action(kApplicationId, "dictate-sideways");
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(program.last_action(), "dictate-sideways");
}

}  // namespace
