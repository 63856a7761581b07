#include "adapters/windows/launch_at_login_windows.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "adapters/windows/system_error_text.h"
#include "adapters/windows/wide_text.h"

namespace murmelo::platform {
namespace {

constexpr wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
// Where Task Manager and the Settings app keep each start-up entry's switch.
constexpr wchar_t kApprovedKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

std::filesystem::path this_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// A value of the user's key; nothing when it is missing or unreadable.
std::optional<std::vector<BYTE>> read_value(const wchar_t* key, const std::wstring& name,
                                            DWORD type_flags) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), type_flags, nullptr, nullptr, &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::vector<BYTE> data(size);
  if (RegGetValueW(HKEY_CURRENT_USER, key, name.c_str(), type_flags, nullptr, data.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  data.resize(size);
  return data;
}

// The executable a Run command starts: the quoted first part, or everything up to the first
// space.
std::wstring command_program(const std::wstring& command) {
  if (!command.empty() && command.front() == L'"') {
    const std::size_t end = command.find(L'"', 1);
    return end == std::wstring::npos ? std::wstring() : command.substr(1, end - 1);
  }
  return command.substr(0, command.find(L' '));
}

bool same_path(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

RunKeyLaunchAtLogin::RunKeyLaunchAtLogin(std::string app_name, std::filesystem::path program)
    : value_name_(windows::to_wide(app_name)), program_(std::move(program)) {
  if (program_.empty()) program_ = this_executable();
}

std::wstring RunKeyLaunchAtLogin::command() const {
  // A Windows path holds no quote, so quoting it whole is enough.
  return L"\"" + program_.wstring() + L"\" --hidden";
}

Status RunKeyLaunchAtLogin::enable() {
  if (!program_.is_absolute()) return fail("The program's own path is unknown.");
  const std::wstring value = command();
  const LSTATUS written =
      RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, value_name_.c_str(), REG_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  if (written != ERROR_SUCCESS) {
    return fail("The start-up entry cannot be written: " + system_error_text(written) + ".");
  }
  // Asked for anew, so a switch the user turned off earlier no longer holds it back.
  const LSTATUS cleared = RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, value_name_.c_str());
  if (cleared != ERROR_SUCCESS && cleared != ERROR_FILE_NOT_FOUND) {
    return fail("The start-up entry cannot be switched on: " + system_error_text(cleared) + ".");
  }
  return {};
}

Status RunKeyLaunchAtLogin::disable() {
  const LSTATUS removed = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, value_name_.c_str());
  if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) {
    return fail("The start-up entry cannot be removed: " + system_error_text(removed) + ".");
  }
  return {};
}

bool RunKeyLaunchAtLogin::is_enabled() {
  const auto value = read_value(kRunKey, value_name_, RRF_RT_REG_SZ);
  if (!value || value->size() < sizeof(wchar_t)) return false;
  std::wstring command(reinterpret_cast<const wchar_t*>(value->data()),
                       value->size() / sizeof(wchar_t));
  command.resize(wcsnlen(command.c_str(), command.size()));
  if (!same_path(command_program(command), program_.wstring())) return false;
  // The switch's first byte is odd while the entry is switched off.
  const auto approved = read_value(kApprovedKey, value_name_, RRF_RT_REG_BINARY);
  return !approved || approved->empty() || ((*approved)[0] & 1) == 0;
}

std::unique_ptr<LaunchAtLogin> make_launch_at_login(std::string, std::string app_name) {
  return std::make_unique<RunKeyLaunchAtLogin>(std::move(app_name));
}

}  // namespace murmelo::platform
