#include "adapters/windows/system_error_text.h"

#include <windows.h>

#include <cstdio>
#include <string_view>

#include "adapters/windows/wide_text.h"

namespace murmelo::platform {

std::string system_error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring_view found(buffer, length);
  // The system's sentences end in a full stop and a line break; the failure text adds its own.
  while (!found.empty() && (found.back() == L'\n' || found.back() == L'\r' ||
                            found.back() == L' ' || found.back() == L'.')) {
    found.remove_suffix(1);
  }
  std::string text = windows::to_utf8(found);
  if (buffer != nullptr) LocalFree(buffer);
  if (text.empty()) {
    char number[32];
    std::snprintf(number, sizeof number, "error 0x%08lX", code);
    text = number;
  }
  return text;
}

}  // namespace murmelo::platform
