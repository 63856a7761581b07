/*
 * Turns Win32 error codes into short UTF-8 texts for failure messages.
 */
#include "adapters/windows/system_error_text.h"

#include <windows.h>

#include "adapters/windows/wide_text.h"

namespace murmelo::platform {

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When FormatMessageW fails, length is 0 and text starts empty.
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  if (buffer != nullptr) LocalFree(buffer);
  // Trims the tail, so a text ending in ".\r\n" loses all three characters.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "error " + std::to_string(code);
  return windows::to_utf8(text);
}

std::string last_error_text() {
  // Read at once, before any other call can overwrite the thread's last error.
  return system_error_text(GetLastError());
}

}  // namespace murmelo::platform
