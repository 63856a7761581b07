#include "adapters/windows/tray_windows.h"

#include <shellapi.h>
#include <windowsx.h>

#include "adapters/windows/app_icon.h"
#include "adapters/windows/fixed_text.h"
#include "adapters/windows/system_error_text.h"
#include "adapters/windows/wide_text.h"

namespace murmelo::platform {
namespace {

constexpr UINT kIconId = 1;

// A menu label shown as it is: "&" would otherwise mark the access key.
std::wstring literal_label(const std::string& label) {
  std::wstring shown;
  for (const wchar_t c : windows::to_wide(label)) {
    if (c == L'&') shown += L'&';
    shown += c;
  }
  return shown;
}

}  // namespace

WindowsTray::~WindowsTray() {
  if (added_) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_.handle();
    data.uID = kIconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  window_.destroy();
  if (icon_ != nullptr) DestroyIcon(icon_);
}

Status WindowsTray::create(TrayConfig config) {
  if (window_.handle() != nullptr) return fail("The tray icon is already there.");
  config_ = std::move(config);
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  icon_ = make_app_icon(GetSystemMetrics(SM_CXSMICON));
  // Not message-only: those miss the broadcast of a restarted shell.
  if (Status made = window_.create(L"MurmeloTray", nullptr,
                                   [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) {
                                     return on_message(message, wparam, lparam);
                                   });
      !made) {
    return made;
  }
  SetWindowTextW(window_.handle(), windows::to_wide(config_.title).c_str());
  return add_icon();
}

Status WindowsTray::add_icon() {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_.handle();
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = icon_ != nullptr ? icon_ : LoadIconW(nullptr, IDI_APPLICATION);
  put_fixed_text(data.szTip, config_.tooltip.empty() ? config_.title : config_.tooltip);
  // A shell that restarted has forgotten the icon; one that only asks again still has it.
  if (!Shell_NotifyIconW(NIM_ADD, &data) && !Shell_NotifyIconW(NIM_MODIFY, &data)) {
    added_ = false;
    return fail("Could not add the icon to the notification area: " +
                system_error_text(GetLastError()));
  }
  added_ = true;
  data.uVersion = NOTIFYICON_VERSION_4;
  version_4_ = Shell_NotifyIconW(NIM_SETVERSION, &data);
  return {};
}

std::optional<LRESULT> WindowsTray::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == taskbar_created_ && taskbar_created_ != 0) {
    (void)add_icon();
    return 0;
  }
  if (message != kIconMessage) return std::nullopt;
  if (version_4_) {
    // The event in the low word, the spot in the shell's own coordinates in wparam.
    switch (LOWORD(lparam)) {
      case NIN_SELECT:
      case NIN_KEYSELECT:
        if (config_.on_activate) config_.on_activate();
        break;
      case WM_CONTEXTMENU:
        show_menu(POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
        break;
    }
    return 0;
  }
  // Older shells send the mouse message itself.
  switch (lparam) {
    case WM_LBUTTONUP:
      if (config_.on_activate) config_.on_activate();
      break;
    case WM_RBUTTONUP: {
      POINT at{};
      GetCursorPos(&at);
      show_menu(at);
      break;
    }
  }
  return 0;
}

void WindowsTray::show_menu(POINT at) {
  if (config_.menu.empty()) return;
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return;
  for (std::size_t i = 0; i < config_.menu.size(); ++i) {
    const TrayMenuItem& item = config_.menu[i];
    AppendMenuW(menu, MF_STRING | (item.enabled ? MF_ENABLED : MF_GRAYED), i + 1,
                literal_label(item.label).c_str());
  }
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(window_.handle());
  const UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  const int chosen = static_cast<int>(TrackPopupMenuEx(
      menu, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, at.x, at.y,
      window_.handle(), nullptr));
  // A message after the menu completes the switch of task it began; without it the next menu
  // would close as soon as it opens.
  PostMessageW(window_.handle(), WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen <= 0 || static_cast<std::size_t>(chosen) > config_.menu.size()) return;
  const TrayMenuItem& item = config_.menu[static_cast<std::size_t>(chosen) - 1];
  if (item.enabled && config_.on_menu) config_.on_menu(item.id);
}

}  // namespace murmelo::platform
