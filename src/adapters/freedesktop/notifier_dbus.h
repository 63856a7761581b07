#pragma once

// Desktop notifications through the session's notification server (org.freedesktop.Notifications),
// called asynchronously so that neither the main loop nor a worker ever waits for the server.

#include <gio/gio.h>

#include <string>

#include "platform/notifier.h"

namespace murmelo::platform {

class DbusNotifier final : public Notifier {
 public:
  // Connects to the session bus; without one, notifications are dropped.
  DbusNotifier(std::string app_name, std::string icon_name);
  ~DbusNotifier() override;
  DbusNotifier(const DbusNotifier&) = delete;
  DbusNotifier& operator=(const DbusNotifier&) = delete;

  // Any thread.
  void notify(const std::string& title, const std::string& body) override;

 private:
  const std::string app_name_;
  const std::string icon_name_;
  GDBusConnection* bus_ = nullptr;
};

}  // namespace murmelo::platform
