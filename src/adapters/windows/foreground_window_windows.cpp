/*
 * Reports the focused window: its handle, its title as UTF-8, a program name and whether it is a
 * terminal. current() takes the foreground window, reads its title, then asks the owning process
 * for its executable's path; the program name is that file's FileDescription, or the file name
 * without folder and ".exe" when the description is empty or the process cannot be opened. The
 * terminal test looks at the window class first, then at the lowercased file stem. Nothing is
 * cached: every call asks the system afresh.
 */
#include "adapters/windows/foreground_window_windows.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cwctype>
#include <string_view>
#include <vector>

#include "adapters/windows/wide_text.h"

namespace murmelo::platform {
namespace {

std::wstring lowercase(std::wstring text) {
  std::ranges::transform(text, text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

std::wstring title_of(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0) return {};
  // One extra character for the null GetWindowTextW writes; the string is then cut to what was
  // actually copied, so a title that shrank meanwhile leaves no trailing nulls and a failed copy
  // (0) gives empty.
  std::wstring title(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, title.data(), length + 1);
  title.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return title;
}

std::wstring class_of(HWND window) {
  std::array<wchar_t, 256> name{};
  // The copy is cut to the buffer; a failed call returns 0, which gives an empty class that
  // matches no terminal.
  const int length = GetClassNameW(window, name.data(), static_cast<int>(name.size()));
  return std::wstring(name.data(), static_cast<std::size_t>(std::max(length, 0)));
}

// The full path of the executable that made the window; empty when the process cannot be asked
// (one of a protected service, or gone).
std::wstring image_of(HWND window) {
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  if (process_id == 0) return {};
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id);
  if (process == nullptr) return {};
  std::wstring path(MAX_PATH, L'\0');
  DWORD size = 0;
  // The buffer doubles while the system says it is too small: 260, 520, 1040 and so on up to
  // 33280, after which a failure gives up. On success `size` holds the characters written, without
  // the null; any other failure sets it to 0, so the result is empty.
  for (;;) {
    size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process, 0, path.data(), &size)) break;
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) {
      size = 0;
      break;
    }
    path.resize(path.size() * 2);
  }
  // Closed on every path once opened; resizing to `size` only then drops the unused tail.
  CloseHandle(process);
  path.resize(size);
  return path;
}

// The FileDescription of the file's version resource, in the resource's first language.
std::wstring description_of(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<unsigned char> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return {};
  struct Translation {
    WORD language;
    WORD code_page;
  };
  Translation* translations = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                      reinterpret_cast<void**>(&translations), &length) ||
      length < sizeof(Translation)) {
    return {};
  }
  std::array<wchar_t, 64> key{};
  // For example language 0x0409 and code page 0x04b0 give
  // "\StringFileInfo\040904b0\FileDescription".
  swprintf(key.data(), key.size(), L"\\StringFileInfo\\%04x%04x\\FileDescription",
           translations[0].language, translations[0].code_page);
  wchar_t* text = nullptr;
  if (!VerQueryValueW(data.data(), key.data(), reinterpret_cast<void**>(&text), &length) ||
      text == nullptr || length == 0) {
    return {};
  }
  // The reported length may count a terminating null, so the text stops at the first null within
  // it; trailing spaces are trimmed so that a padded description reads cleanly.
  std::wstring description(text, wcsnlen(text, length));
  while (!description.empty() && std::iswspace(description.back())) description.pop_back();
  return description;
}

// The file name without its folder and without ".exe".
std::wstring file_stem(const std::wstring& path) {
  // With no separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name. "C:\Tools\PuTTY.EXE" gives "PuTTY"; a name that is just ".exe" stays as it is.
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  if (name.size() > 4 && lowercase(name.substr(name.size() - 4)) == L".exe") {
    name.resize(name.size() - 4);
  }
  return name;
}

bool is_terminal(const std::wstring& window_class, const std::wstring& stem) {
  constexpr std::array<std::wstring_view, 5> kClasses{L"ConsoleWindowClass",
                                                      L"CASCADIA_HOSTING_WINDOW_CLASS", L"mintty",
                                                      L"VirtualConsoleClass", L"PuTTY"};
  constexpr std::array<std::wstring_view, 7> kPrograms{
      L"windowsterminal", L"mintty",      L"conemu", L"conemu64",
      L"alacritty",       L"wezterm-gui", L"putty"};
  // Classes match exactly, case included; the stem is lowercased first, so an empty stem matches
  // no program.
  if (std::ranges::find(kClasses, window_class) != kClasses.end()) return true;
  return std::ranges::find(kPrograms, lowercase(stem)) != kPrograms.end();
}

}  // namespace

std::optional<WindowInfo> WindowsForegroundWindow::current() {
  const HWND window = GetForegroundWindow();
  if (window == nullptr) return std::nullopt;
  WindowInfo info;
  info.handle = reinterpret_cast<std::uintptr_t>(window);
  info.title = windows::to_utf8(title_of(window));
  const std::wstring image = image_of(window);
  // Stem and description are only worked out from a known path; both stay empty otherwise.
  const std::wstring stem = image.empty() ? std::wstring() : file_stem(image);
  std::wstring program = image.empty() ? std::wstring() : description_of(image);
  if (program.empty()) program = stem;
  info.program = windows::to_utf8(program);
  // Decided by the stem, not by the description, which varies with the version resource's
  // language.
  info.terminal = is_terminal(class_of(window), stem);
  return info;
}

}  // namespace murmelo::platform
