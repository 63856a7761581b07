#include "adapters/windows/url_opener_windows.h"

#include <windows.h>
// After windows.h, which they need.
#include <objbase.h>
#include <shellapi.h>

#include "adapters/windows/system_error_text.h"
#include "adapters/windows/wide_text.h"

namespace murmelo::platform {
namespace {

bool starts_with_ignoring_case(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// The shell may call into shell extensions, which want COM on the calling thread.
class ComForShell {
 public:
  ComForShell()
      : initialised_(
            SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {
  }
  ~ComForShell() {
    if (initialised_) CoUninitialize();
  }
  ComForShell(const ComForShell&) = delete;
  ComForShell& operator=(const ComForShell&) = delete;

 private:
  bool initialised_;
};

}  // namespace

std::optional<std::string> browser_safe_address(const std::string& url) {
  if (!starts_with_ignoring_case(url, "http://") && !starts_with_ignoring_case(url, "https://")) {
    return std::nullopt;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string safe;
  safe.reserve(url.size());
  for (const char c : url) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '"' || c == '<' || c == '>' || c == '`' || c == '^' ||
        c == '|' || c == '\\' || c == '{' || c == '}') {
      safe += '%';
      safe += kHex[byte >> 4];
      safe += kHex[byte & 0xf];
    } else {
      safe += c;
    }
  }
  return safe;
}

Status ShellUrlOpener::open(const std::string& url) {
  const std::optional<std::string> address = browser_safe_address(url);
  if (!address) return fail("This address cannot be opened.");
  const std::wstring wide = windows::to_wide(*address);
  ComForShell com;
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  // No dialog of the shell's own: a failure comes back to the caller, who tells the user.
  execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"open";
  execute.lpFile = wide.c_str();
  execute.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&execute)) {
    return fail("The browser could not be started (" + last_error_text() + ").");
  }
  return {};
}

std::unique_ptr<UrlOpener> make_url_opener() {
  return std::make_unique<ShellUrlOpener>();
}

}  // namespace murmelo::platform
