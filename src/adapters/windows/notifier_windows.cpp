/*
 * Shows notifications as the balloon of a notify icon owned by a message-only window. notify posts
 * a Balloon to that window from any thread, on_message takes it back, and show adds or modifies
 * the icon and arms a removal timer. The icon is deleted, and showing_ cleared, when the shell
 * reports a timeout, click or hide, when the timer fires, or in the destructor, which first frees
 * balloons still queued.
 */
#include "adapters/windows/notifier_windows.h"

#include <shellapi.h>

#include <memory>

#include "adapters/windows/app_icon.h"
#include "adapters/windows/fixed_text.h"

namespace murmelo::platform {
namespace {

// Kept apart from kIconMessage (WM_APP + 1), which carries the shell's events about the icon.
constexpr UINT kShowMessage = WM_APP + 2;
// The window's only icon; adding, modifying and deleting all name it by this id with the window
// handle.
constexpr UINT kIconId = 1;
constexpr UINT_PTR kRemoveTimer = 1;
// Longer than any balloon stays (Windows keeps one for at most the accessibility setting's time).
constexpr UINT kIconLifetime = 30'000;  // milliseconds

}  // namespace

// Icons are made at the system's small and large icon sizes; either may be null, and show copes
// with both.
BalloonNotifier::BalloonNotifier(std::string app_name)
    : app_name_(std::move(app_name)),
      small_icon_(make_app_icon(GetSystemMetrics(SM_CXSMICON))),
      large_icon_(make_app_icon(GetSystemMetrics(SM_CXICON))) {
  (void)window_.create(L"MurmeloNotifier", HWND_MESSAGE,
                       [this](HWND, UINT message, WPARAM wparam, LPARAM lparam) {
                         return on_message(message, wparam, lparam);
                       });
}

// The icon is deleted while the window handle is still valid, and the icons are destroyed only
// after the notify icon that uses them is gone.
BalloonNotifier::~BalloonNotifier() {
  window_.drop_posted<Balloon>(kShowMessage);
  remove_icon();
  window_.destroy();
  if (small_icon_ != nullptr) DestroyIcon(small_icon_);
  if (large_icon_ != nullptr) DestroyIcon(large_icon_);
}

void BalloonNotifier::notify(const std::string& title, const std::string& body) {
  (void)window_.post_owned(kShowMessage, std::make_unique<Balloon>(Balloon{title, body}));
}

std::optional<LRESULT> BalloonNotifier::on_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kShowMessage: {
      // take_posted takes back ownership, so the Balloon is freed once show returns.
      show(*OwnWindow::take_posted<Balloon>(lparam));
      return 0;
    }
    case kIconMessage:
      // The event is the low word in either version of the icon's messages.
      switch (LOWORD(lparam)) {
        case NIN_BALLOONTIMEOUT:
        case NIN_BALLOONUSERCLICK:
        case NIN_BALLOONHIDE:
          remove_icon();
          break;
      }
      return 0;
    case WM_TIMER:
      // Other timer ids are answered but ignored.
      if (wparam == kRemoveTimer) remove_icon();
      return 0;
    default:
      return std::nullopt;
  }
}

void BalloonNotifier::show(const Balloon& balloon) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_.handle();
  data.uID = kIconId;
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP | NIF_INFO;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = small_icon_ != nullptr ? small_icon_ : LoadIconW(nullptr, IDI_APPLICATION);
  put_fixed_text(data.szTip, app_name_);
  put_fixed_text(data.szInfoTitle, balloon.title);
  put_fixed_text(data.szInfo, balloon.body);
  data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON;
  data.hBalloonIcon = large_icon_;
  // A balloon that comes while one shows takes its place on the same icon.
  if (showing_) {
    // When the change fails, the earlier timer stays as it was.
    if (!Shell_NotifyIconW(NIM_MODIFY, &data)) return;
  } else {
    if (!Shell_NotifyIconW(NIM_ADD, &data)) return;
    showing_ = true;
    // Set after the add, so that the shell sends the icon's later messages in version 4 form, with
    // the event in the low word.
    data.uVersion = NOTIFYICON_VERSION_4;
    Shell_NotifyIconW(NIM_SETVERSION, &data);
  }
  // SetTimer with the same id replaces a running timer, so each new balloon restarts the 30-second
  // count.
  SetTimer(window_.handle(), kRemoveTimer, kIconLifetime, nullptr);
}

void BalloonNotifier::remove_icon() {
  // The guard makes repeated calls harmless, such as a timer firing after the shell already
  // reported a timeout.
  if (!showing_) return;
  KillTimer(window_.handle(), kRemoveTimer);
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_.handle();
  data.uID = kIconId;
  Shell_NotifyIconW(NIM_DELETE, &data);
  showing_ = false;
}

// The theme icon's name means nothing on Windows: the balloon shows the program's own icon.
std::unique_ptr<Notifier> make_notifier(std::string app_name, std::string) {
  return std::make_unique<BalloonNotifier>(std::move(app_name));
}

}  // namespace murmelo::platform
