#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <string>

#include "adapters/windows/system_error_text.h"
#include "adapters/windows/wide_text.h"
#include "platform/system_paths.h"

namespace murmelo::platform {
namespace {

std::filesystem::path without_trailing_separator(std::wstring folder) {
  while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  return folder;
}

class WindowsSystemPaths final : public SystemPaths {
 public:
  // The roaming application data folder (%APPDATA%): the settings and history follow the user to
  // another computer of the same domain, as a Windows user expects of a program's own data.
  Result<std::filesystem::path> user_data_root() override {
    wchar_t* folder = nullptr;
    const HRESULT result =
        SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    std::filesystem::path root;
    if (SUCCEEDED(result) && folder != nullptr) root = folder;
    CoTaskMemFree(folder);
    if (FAILED(result)) {
      return fail("Could not find the application data folder: " +
                  system_error_text(static_cast<unsigned long>(result)));
    }
    return root;
  }

  std::filesystem::path executable_dir() override {
    // The path may be longer than MAX_PATH: grow until it fits.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD length =
          GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (length == 0) return {};
      if (length < buffer.size()) {
        buffer.resize(length);
        return std::filesystem::path(buffer).parent_path();
      }
      if (buffer.size() >= 32768) return {};
      buffer.resize(buffer.size() * 2);
    }
  }

  std::string host_name() override {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 256] = {};
    DWORD size = static_cast<DWORD>(std::size(name));
    if (!GetComputerNameExW(ComputerNameDnsHostname, name, &size)) return "";
    return windows::to_utf8(std::wstring_view(name, size));
  }

  // Windows has no folder that lives exactly as long as the session. The user's own temporary
  // folder (%LOCALAPPDATA%\Temp unless TMP says otherwise) is the nearest: private to the user,
  // on this computer only (it never roams), and emptied now and then by the system's clean-up.
  // A note kept there outlives a logout, and rightly so for the one that matters (the output we
  // muted, to give back after a crash): Windows keeps an output's mute across a restart too.
  std::filesystem::path runtime_dir() override {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(static_cast<DWORD>(std::size(folder)), folder);
    if (length == 0 || length > MAX_PATH) return {};
    return without_trailing_separator(std::wstring(folder, length));
  }
};

}  // namespace

std::unique_ptr<SystemPaths> make_system_paths() {
  return std::make_unique<WindowsSystemPaths>();
}

}  // namespace murmelo::platform
