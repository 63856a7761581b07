#pragma once

// The pop-up menu as a native menu (TrackPopupMenuEx) owned by a hidden window of ours: at the
// mouse pointer, or centred above the spot where the recording indicator sits. "&" in an item's
// text marks its access key, as Windows menus always do; an item's accelerator, such as "1", is
// shown at the right and chooses it with that key alone (WM_MENUCHAR). show() only asks the
// window's thread for the menu, which runs it from its message loop; the choice then calls the
// handler there.

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "adapters/windows/own_window.h"
#include "platform/popup_menu.h"

namespace murmelo::platform {

class WindowsPopupMenu final : public PopupMenu {
 public:
  // On the thread whose message loop shows the menus.
  WindowsPopupMenu();
  ~WindowsPopupMenu() override;

  void set_handler(Handler handler) override;
  Status show(const std::vector<MenuItem>& items, MenuAnchor anchor) override;

 private:
  struct Request {
    std::vector<MenuItem> items;
    MenuAnchor anchor;
  };
  std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam);
  void present(const Request& request);
  // Shows the menu until it closes; the chosen item's id.
  std::optional<std::string> track(const Request& request);
  HMENU build(const std::vector<MenuItem>& items);

  std::mutex mutex_;
  Handler handler_;
  // Of the menu being shown, on the window's thread only: each command's id, and per (sub)menu
  // the accelerator keys and their items' positions.
  std::vector<std::string> ids_;
  std::map<HMENU, std::vector<std::pair<wchar_t, int>>> keys_;
  bool showing_ = false;
  std::unique_ptr<Request> replacement_;  // asked for while a menu was open
  OwnWindow window_;
};

}  // namespace murmelo::platform
