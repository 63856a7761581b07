#pragma once

// Test side of the session bus: connections of the test's own (so that the code under test and the
// test talk through the real bus daemon) and calls that keep the default main context turning
// while they wait, since the code under test answers on that same context.

#include <gio/gio.h>

#include <chrono>
#include <string>

#include "adapters/desktop_session.h"

namespace murmelo::testing {

// A new connection to the session bus, or null when there is none.
inline GDBusConnection* new_session_connection() {
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (address == nullptr) return nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr);
  g_free(address);
  return connection;
}

struct CallResult {
  GVariant* reply = nullptr;  // owned by the caller; null on error
  std::string error;
};

inline CallResult call(GDBusConnection* connection, const std::string& destination,
                       const std::string& path, const std::string& interface,
                       const std::string& method, GVariant* parameters) {
  struct Pending {
    bool done = false;
    CallResult result;
  } pending;
  g_dbus_connection_call(
      connection, destination.c_str(), path.c_str(), interface.c_str(), method.c_str(), parameters,
      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* pending = static_cast<Pending*>(data);
        GError* error = nullptr;
        pending->result.reply =
            g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (error != nullptr) {
          pending->result.error = error->message;
          g_error_free(error);
        }
        pending->done = true;
      },
      &pending);
  // The call itself gives up after 5 s, so `pending` is always answered before it goes away.
  turn_main_loop_until([&] { return pending.done; }, std::chrono::seconds(30));
  return pending.result;
}

}  // namespace murmelo::testing
