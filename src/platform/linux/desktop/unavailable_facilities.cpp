#include "platform/linux/desktop/unavailable_facilities.h"

namespace murmelo::platform::desktop {

// The handler is dropped; since register_combo always fails, no shortcut event could reach it.
void UnavailableGlobalShortcuts::set_handler(Handler) {}
Status UnavailableGlobalShortcuts::register_combo(const KeyCombo&) {
  return fail("Global shortcuts are not available on this desktop yet.");
}
// Succeeds because there is nothing to release: register_combo never registers anything.
Status UnavailableGlobalShortcuts::unregister_combo(const KeyCombo&) {
  return {};
}
void UnavailableGlobalShortcuts::unregister_all() {}
bool UnavailableGlobalShortcuts::is_registered(const KeyCombo&) {
  return false;
}

namespace {
// Gives every keyboard action the same failure text.
Status no_typing() {
  return fail("Typing into other applications is not available on this desktop yet.");
}
}  // namespace

Status UnavailableKeyboard::send_combo(const KeyCombo&) {
  return no_typing();
}
Status UnavailableKeyboard::press_key(const std::string&) {
  return no_typing();
}
Status UnavailableKeyboard::release_key(const std::string&) {
  return no_typing();
}
bool UnavailableKeyboard::caps_lock_on() {
  return false;
}
Status UnavailableKeyboard::click_caps_lock() {
  return no_typing();
}

// Returns no text rather than a failure.
std::optional<std::string> UnavailableClipboard::text() {
  return std::nullopt;
}
Status UnavailableClipboard::set_text(const std::string&) {
  return fail("The clipboard is not available on this desktop yet.");
}
Status UnavailableClipboard::clear() {
  return fail("The clipboard is not available on this desktop yet.");
}

std::optional<WindowInfo> UnavailableForegroundWindow::current() {
  return std::nullopt;
}

// The handler is dropped; since show always fails, no choice could reach it.
void UnavailablePopupMenu::set_handler(Handler) {}
Status UnavailablePopupMenu::show(const std::vector<MenuItem>&, MenuAnchor) {
  return fail("Pop-up menus are not available on this desktop yet.");
}

}  // namespace murmelo::platform::desktop
