#include "app/linux/session_facilities.h"

#include <glib.h>

#include <utility>

#include "adapters/x11/foreground_window_x11.h"
#include "adapters/x11/global_shortcuts_x11.h"
#include "adapters/x11/keyboard_xtest.h"
#include "platform/fallback/unavailable_facilities.h"

namespace murmelo::app {

using namespace platform;
namespace {

template <typename Facility, typename StandIn, typename Opened>
std::unique_ptr<Facility> opened_or_stand_in(Opened opened) {
  if (opened.ok()) return std::move(opened).value();
  g_printerr("murmelo: %s\n", opened.error().c_str());
  return std::make_unique<StandIn>();
}

}  // namespace

SessionFacilities open_session_facilities(platform::DisplaySession) {
  using namespace platform;
  using namespace platform::fallback;
  // X11 serves X11 sessions and, through XWayland, the X11 applications of a Wayland session.
  return {
      opened_or_stand_in<GlobalShortcuts, UnavailableGlobalShortcuts>(X11GlobalShortcuts::open()),
      opened_or_stand_in<Keyboard, UnavailableKeyboard>(XTestKeyboard::open()),
      opened_or_stand_in<ForegroundWindow, UnavailableForegroundWindow>(
          X11ForegroundWindow::open())};
}

}  // namespace murmelo::app
