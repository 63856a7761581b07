/*
 * Asks an already running instance to carry out an action by finding its message-only window by
 * class name and sending it WM_COPYDATA. With no such window the result is false, not a failure.
 */
#include "adapters/windows/running_program_windows.h"

#include <string>

#include "adapters/windows/wide_text.h"
#include "platform/running_program.h"

namespace murmelo::platform {

Result<bool> activate_running_action(const std::string& application_id, const std::string& action) {
  const std::wstring class_name = windows::to_wide(application_id);
  const HWND window = FindWindowExW(HWND_MESSAGE, nullptr, class_name.c_str(), nullptr);
  if (window == nullptr) return false;
  COPYDATASTRUCT data{};
  data.dwData = windows::kRunningActionTag;
  // cbData carries the length, since the UTF-8 bytes are sent without a terminating zero.
  data.cbData = static_cast<DWORD>(action.size());
  data.lpData = const_cast<char*>(action.data());
  DWORD_PTR answer = 0;
  // A program that hangs must not hang the key binding that asked it.
  if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG | SMTO_BLOCK, 2000, &answer) == 0) {
    return fail("the running Murmelo did not answer in time");
  }
  if (answer != static_cast<DWORD_PTR>(windows::kRunningActionDone)) {
    return fail("the running Murmelo does not know the action " + action);
  }
  return true;
}

}  // namespace murmelo::platform
