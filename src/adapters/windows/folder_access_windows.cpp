#include <windows.h>

#include <atomic>
#include <string>

#include "platform/files.h"

namespace murmelo::platform {

// Reading a folder's access list does not say what this process may do there (groups, privileges,
// inherited entries and the volume all count), so the answer comes from trying: a file of our own
// made there and gone again when its handle closes.
bool can_write_in(const std::filesystem::path& folder) {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L".murmelo-write-check-" + std::to_wstring(GetCurrentProcessId()) +
                            L"-" + std::to_wstring(counter++);
  const HANDLE file =
      CreateFileW((folder / name).c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

}  // namespace murmelo::platform
