/*
 * Finds a running GApplication's bus object from its id and invokes one of its exported actions
 * with a synchronous org.gtk.Actions.Activate call on the session bus. There are three outcomes:
 * true when the program answered, false when nobody owns the bus name, and a failure for any other
 * error.
 */
#include "adapters/freedesktop/application_actions.h"

#include <gio/gio.h>

#include <memory>

namespace murmelo::platform {

std::string application_object_path(const std::string& application_id) {
  std::string path = "/" + application_id;
  for (char& c : path) {
    if (c == '.') c = '/';
    if (c == '-') c = '_';
  }
  return path;
}

Result<bool> activate_running_action(const std::string& application_id, const std::string& action) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::string why = error ? error->message : "no session bus";
    g_clear_error(&error);
    return fail("The session bus cannot be reached: " + why);
  }
  // Holds the reference g_bus_get_sync returned, so the connection is released on every return
  // below.
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> owned(bus, g_object_unref);
  // Activate takes (s av a{sv}): the action name, its parameters and platform data. Both builders
  // stay empty, so the action gets no parameter.
  GVariantBuilder parameters;
  g_variant_builder_init(&parameters, G_VARIANT_TYPE("av"));
  GVariantBuilder platform_data;
  g_variant_builder_init(&platform_data, G_VARIANT_TYPE("a{sv}"));
  // Never started for this: a dictation command to a program that is not running does nothing.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, application_id.c_str(), application_object_path(application_id).c_str(),
      "org.gtk.Actions", "Activate",
      g_variant_new("(sava{sv})", action.c_str(), &parameters, &platform_data), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, &error);
  if (reply != nullptr) {
    g_variant_unref(reply);
    return true;
  }
  // Both errors mean no process holds the application id on the bus, which the caller sees as
  // false, not as an error.
  const bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                      g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
  std::string why = error ? error->message : "no answer";
  g_clear_error(&error);
  if (absent) return false;
  return fail(why);
}

}  // namespace murmelo::platform
