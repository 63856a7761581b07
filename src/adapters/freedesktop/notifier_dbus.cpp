#include "adapters/freedesktop/notifier_dbus.h"

namespace murmelo::platform {

DbusNotifier::DbusNotifier(std::string app_name, std::string icon_name)
    : app_name_(std::move(app_name)), icon_name_(std::move(icon_name)) {
  bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
}

DbusNotifier::~DbusNotifier() {
  if (bus_ != nullptr) g_object_unref(bus_);
}

void DbusNotifier::notify(const std::string& title, const std::string& body) {
  if (bus_ == nullptr) return;
  // No reply handler: the call goes out flagged as needing no answer, and a missing or failing
  // notification server costs nothing.
  g_dbus_connection_call(bus_, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                         "org.freedesktop.Notifications", "Notify",
                         g_variant_new("(susssasa{sv}i)", app_name_.c_str(), 0u, icon_name_.c_str(),
                                       title.c_str(), body.c_str(), nullptr, nullptr, -1),
                         nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

std::unique_ptr<Notifier> make_notifier(std::string app_name, std::string icon_name) {
  return std::make_unique<DbusNotifier>(std::move(app_name), std::move(icon_name));
}

}  // namespace murmelo::platform
