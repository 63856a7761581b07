#pragma once

// Pop-up menus for unit tests: keeps every menu shown, and lets the test choose an item.

#include <mutex>
#include <string>
#include <vector>

#include "platform/popup_menu.h"

namespace murmelo::testing {

class FakePopupMenu final : public platform::PopupMenu {
 public:
  void set_handler(Handler handler) override;
  Status show(const std::vector<platform::MenuItem>& items, platform::MenuAnchor anchor) override;

  void fail_show(bool fail);
  // Calls the handler as if the user chose `id`.
  void choose(const std::string& id);
  std::vector<std::vector<platform::MenuItem>> shown() const;

 private:
  mutable std::mutex mutex_;
  Handler handler_;
  bool fail_ = false;
  std::vector<std::vector<platform::MenuItem>> shown_;
};

}  // namespace murmelo::testing
