/*
 * Probes the session bus once for the two desktop portal interfaces and for an owner of the
 * StatusNotifierWatcher name, and reports each as a flag; the connection is released again before
 * returning.
 */
#include "adapters/freedesktop/session_bus_offers.h"

#include <gio/gio.h>

#include <memory>

#include "adapters/freedesktop/desktop_portal.h"

namespace murmelo::platform {
namespace {

// A portal that has to be started first may take a moment; one that hangs is taken as missing.
constexpr int kCallTimeoutMs = 5000;

using Bus = std::unique_ptr<GDBusConnection, decltype(&g_object_unref)>;

// Passes the interface name for both of interface_version's name arguments; any error status
// counts as not offered.
bool portal_offers(GDBusConnection* bus, const char* interface) {
  return portal::interface_version(bus, interface, interface).ok();
}

// A failed or timed-out NameHasOwner call counts as no owner, the same as a false reply.
bool has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs,
      nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

}  // namespace

// The three probes run one after another, each a blocking round trip; the unique_ptr releases the
// connection on every return.
SessionBusOffers probe_session_bus() {
  Bus bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr), g_object_unref);
  if (!bus) return {};
  return {portal_offers(bus.get(), "org.freedesktop.portal.GlobalShortcuts"),
          portal_offers(bus.get(), "org.freedesktop.portal.RemoteDesktop"),
          has_owner(bus.get(), "org.kde.StatusNotifierWatcher")};
}

}  // namespace murmelo::platform
