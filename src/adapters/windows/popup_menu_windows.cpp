#include "adapters/windows/popup_menu_windows.h"

#include <cwctype>

#include "adapters/windows/wide_text.h"

namespace murmelo::platform {
namespace {

constexpr UINT kShowMessage = WM_APP + 1;

// Where the recording indicator sits, in logical pixels: centred at the bottom of the monitor,
// 44 high with 70 below it.
constexpr int kIndicatorHeight = 44;
constexpr int kIndicatorBottomGap = 70;

}  // namespace

WindowsPopupMenu::WindowsPopupMenu() {
  // Top-level, though never shown: a message-only window cannot take the foreground, which the
  // menu needs to close when the user clicks elsewhere.
  (void)window_.create(L"MurmeloPopupMenu", nullptr,
                       [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) {
                         return on_message(message, wparam, lparam);
                       });
}

WindowsPopupMenu::~WindowsPopupMenu() {
  window_.drop_posted<Request>(kShowMessage);
  window_.destroy();
}

void WindowsPopupMenu::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

Status WindowsPopupMenu::show(const std::vector<MenuItem>& items, MenuAnchor anchor) {
  if (items.empty()) return fail("The menu has no items.");
  if (window_.handle() == nullptr) return fail("The menu cannot be shown: its window is missing.");
  // The menu runs a loop of its own until it closes: it is the window's thread's to run, later.
  if (!window_.post_owned(kShowMessage, std::make_unique<Request>(Request{items, anchor}))) {
    return fail("The menu could not be shown.");
  }
  return {};
}

std::optional<LRESULT> WindowsPopupMenu::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kShowMessage: {
      present(*OwnWindow::take_posted<Request>(lparam));
      return 0;
    }
    case WM_MENUCHAR: {
      // A key that is no item's "&" access key: perhaps an accelerator of this (sub)menu.
      const auto found = keys_.find(reinterpret_cast<HMENU>(lparam));
      if (found == keys_.end()) return std::nullopt;
      const wchar_t typed = static_cast<wchar_t>(std::towlower(LOWORD(wparam)));
      for (const auto& [key, position] : found->second) {
        if (key == typed) return MAKELRESULT(position, MNC_EXECUTE);
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

HMENU WindowsPopupMenu::build(const std::vector<MenuItem>& items) {
  HMENU menu = CreatePopupMenu();
  if (menu == nullptr) return nullptr;
  int position = 0;
  for (const MenuItem& item : items) {
    if (item.kind == MenuItem::Kind::kSeparator) {
      AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      ++position;
      continue;
    }
    std::wstring text = windows::to_wide(item.text);
    const std::wstring accelerator = windows::to_wide(item.accelerator);
    if (!accelerator.empty()) text += L"\t" + accelerator;
    const UINT state = item.enabled ? MF_ENABLED : MF_GRAYED;
    bool added;
    if (item.kind == MenuItem::Kind::kSubmenu) {
      HMENU submenu = build(item.children);
      added = submenu != nullptr && AppendMenuW(menu, MF_POPUP | state,
                                                reinterpret_cast<UINT_PTR>(submenu), text.c_str());
      if (!added && submenu != nullptr) DestroyMenu(submenu);
    } else {
      ids_.push_back(item.id);
      added = AppendMenuW(menu, MF_STRING | state, ids_.size(), text.c_str());
    }
    if (!added) continue;
    if (item.enabled && accelerator.size() == 1) {
      keys_[menu].emplace_back(static_cast<wchar_t>(std::towlower(accelerator[0])), position);
    }
    ++position;
  }
  return menu;
}

void WindowsPopupMenu::present(const Request& request) {
  // The open menu's loop dispatches our messages too: a new menu replaces the open one, which is
  // closed first and the new one shown once its loop has ended.
  if (showing_) {
    replacement_ = std::make_unique<Request>(request);
    EndMenu();
    return;
  }
  showing_ = true;
  std::unique_ptr<Request> next = std::make_unique<Request>(request);
  while (next) {
    const std::optional<std::string> chosen = track(*next);
    next = std::move(replacement_);
    if (!chosen) continue;
    Handler handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (handler) handler(*chosen);
  }
  showing_ = false;
}

std::optional<std::string> WindowsPopupMenu::track(const Request& request) {
  ids_.clear();
  keys_.clear();
  HMENU menu = build(request.items);
  if (menu == nullptr) return std::nullopt;
  POINT at{};
  GetCursorPos(&at);
  UINT flags = TPM_LEFTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY;
  if (request.anchor == MenuAnchor::kIndicator) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const double scale = GetDpiForWindow(window_.handle()) / 96.0;
    at.x = (monitor.rcMonitor.left + monitor.rcMonitor.right) / 2;
    at.y = monitor.rcMonitor.bottom -
           static_cast<LONG>((kIndicatorBottomGap + kIndicatorHeight) * scale);
    flags |= TPM_CENTERALIGN | TPM_BOTTOMALIGN;
  } else {
    flags |= TPM_LEFTALIGN | TPM_TOPALIGN;
  }
  // Without the foreground the menu would not close when the user clicks elsewhere.
  SetForegroundWindow(window_.handle());
  const int chosen =
      static_cast<int>(TrackPopupMenuEx(menu, flags, at.x, at.y, window_.handle(), nullptr));
  // A message after the menu completes the switch of task it began; without it the next menu
  // would close as soon as it opens.
  PostMessageW(window_.handle(), WM_NULL, 0, 0);
  DestroyMenu(menu);
  keys_.clear();
  if (chosen <= 0 || static_cast<std::size_t>(chosen) > ids_.size()) return std::nullopt;
  return ids_[static_cast<std::size_t>(chosen) - 1];
}

}  // namespace murmelo::platform
