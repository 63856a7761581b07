#pragma once

// The test's own turn of a Windows message loop: the adapters deliver their events (hook, tray,
// clipboard) on the thread that made them, as the program's main loop would.

#include <windows.h>

#include <chrono>
#include <functional>
#include <thread>

namespace murmelo::testing {

// Dispatches this thread's messages until `done` holds or `timeout` passes; whether it held.
inline bool run_messages_until(const std::function<bool()>& done,
                               std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}

// Dispatches this thread's messages for `period`, for checking that something does not happen.
inline void run_messages_for(std::chrono::milliseconds period) {
  run_messages_until([] { return false; }, period);
}

}  // namespace murmelo::testing
