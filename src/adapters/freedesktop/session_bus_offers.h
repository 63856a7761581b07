#pragma once

// What the session bus offers a desktop program that the display server may not: the desktop
// portal's global shortcuts and remote desktop (which KDE and GNOME implement), and a
// StatusNotifier watcher for the tray.

namespace murmelo::platform {

struct SessionBusOffers {
  bool global_shortcuts_portal = false;
  bool remote_desktop_portal = false;
  bool status_notifier_watcher = false;
};

// Asks the bus of $DBUS_SESSION_BUS_ADDRESS; without one, nothing is offered. A portal counts when
// its interface answers for its `version` property (the portal service may be started for it).
SessionBusOffers probe_session_bus();

}  // namespace murmelo::platform
