/*
 * Records each menu shown unless fail_show is on, and lets a test pick an item by handing its id
 * to the handler.
 */
#include "fakes/fake_popup_menu.h"

namespace murmelo::testing {

void FakePopupMenu::set_handler(Handler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

Status FakePopupMenu::show(const std::vector<platform::MenuItem>& items, platform::MenuAnchor) {
  std::lock_guard lock(mutex_);
  if (fail_) return fail("The menu could not be shown.");
  shown_.push_back(items);
  return {};
}

void FakePopupMenu::fail_show(bool fail) {
  std::lock_guard lock(mutex_);
  fail_ = fail;
}

// The handler runs outside the lock, so it may show another menu; the id is not checked against
// any menu shown.
void FakePopupMenu::choose(const std::string& id) {
  Handler handler;
  {
    std::lock_guard lock(mutex_);
    handler = handler_;
  }
  if (handler) handler(id);
}

std::vector<std::vector<platform::MenuItem>> FakePopupMenu::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

}  // namespace murmelo::testing
