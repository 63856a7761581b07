#pragma once

// The tray as today's Linux panels show it: a StatusNotifierItem of our own on the session bus,
// announced to the org.kde.StatusNotifierWatcher under the connection's unique name, with its menu
// over dbusmenu. While the session has no watcher (older panels), an XEmbed icon stands in; when a
// watcher appears later the item registers with it and the XEmbed icon goes away, and it comes
// back if the watcher leaves. Needs the GLib main loop of the main thread (GTK's).

#include <memory>

#include "platform/tray.h"

namespace murmelo::platform {

class StatusNotifierTray final : public Tray {
 public:
  enum class Shown { nothing, status_notifier_item, xembed_icon };

  StatusNotifierTray();
  ~StatusNotifierTray() override;

  // Fails only without a session bus and an X11 display for the XEmbed icon. Registration with
  // the watcher completes on the main loop; without a watcher the item waits for one to start.
  Status create(TrayConfig config) override;

  Shown shown() const;
  // Whether the tray had somewhere to show when it was created: a panel that shows items (a
  // StatusNotifierWatcher), or an X11 display for the XEmbed icon.
  bool had_a_place() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace murmelo::platform
