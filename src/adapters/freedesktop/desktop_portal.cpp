/*
 * Implements the portal request pattern. request builds a shared Pending, subscribes to Response
 * at the predicted request path, and only then sends the call. Whichever comes first, the call's
 * failure or the Response, runs the handler through Pending::finish, which also unsubscribes. The
 * subscription and the call each hold their own heap copy of the shared_ptr, so Pending lives
 * until both are done.
 */
#include "adapters/freedesktop/desktop_portal.h"

#include <atomic>
#include <memory>

namespace murmelo::platform::portal {
namespace {

// One request in flight: its Response subscription, and the handler until it has run.
struct Pending {
  GDBusConnection* bus = nullptr;
  std::string path;
  guint subscription = 0;
  ResponseHandler handler;

  // A second call finds the subscription at 0 and the handler empty, and does nothing; exchange
  // empties the handler before it runs, so it runs at most once.
  void finish(std::uint32_t response, GVariant* results) {
    if (subscription != 0) g_dbus_connection_signal_unsubscribe(bus, subscription);
    subscription = 0;
    if (handler) std::exchange(handler, nullptr)(response, results);
  }
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                 GVariant* parameters, gpointer data) {
  auto* pending = static_cast<std::shared_ptr<Pending>*>(data);
  // Keeps the request alive while its subscription (and with it `data`) goes away.
  std::shared_ptr<Pending> keep = *pending;
  guint32 response = 2;
  GVariant* results = nullptr;
  g_variant_get(parameters, "(u@a{sv})", &response, &results);
  keep->finish(response, results);
  // The handler only borrows the results dictionary, which is released here after the handler
  // returns.
  g_variant_unref(results);
}

// The subscription owns a heap copy of the shared_ptr, which the destroy notify frees when the
// subscription ends.
guint subscribe(const std::shared_ptr<Pending>& pending) {
  return g_dbus_connection_signal_subscribe(
      pending->bus, kBusName, "org.freedesktop.portal.Request", "Response", pending->path.c_str(),
      nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_response, new std::shared_ptr<Pending>(pending),
      [](gpointer data) { delete static_cast<std::shared_ptr<Pending>*>(data); });
}

}  // namespace

Result<std::uint32_t> interface_version(GDBusConnection* bus, const char* interface,
                                        const std::string& what) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, kBusName, kObjectPath, "org.freedesktop.DBus.Properties", "Get",
      g_variant_new("(ss)", interface, "version"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
      5000, nullptr, &error);
  // SERVICE_UNKNOWN or NAME_HAS_NO_OWNER means nothing owns the portal name; any other error is
  // reported as the portal lacking the interface. `what` opens the sentence as a plural subject,
  // e.g. "Global shortcuts need the desktop portal, and ...".
  if (reply == nullptr) {
    const bool no_portal = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
    std::string why = no_portal ? "no desktop portal runs on the session bus"
                                : "the desktop portal does not offer it";
    g_clear_error(&error);
    return fail(what + " need the desktop portal, and " + why + ".");
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::uint32_t version = 0;
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) version = g_variant_get_uint32(value);
  g_variant_unref(value);
  g_variant_unref(reply);
  // A version that is not a uint32, or is 0, counts as the interface being absent.
  if (version == 0) return fail(what + " need the desktop portal, and it does not offer them.");
  return version;
}

std::string new_token() {
  static std::atomic<unsigned> counter{0};
  // Tokens run "murmelo1", "murmelo2", ... from the first call; the atomic keeps them distinct
  // across threads.
  return "murmelo" + std::to_string(++counter);
}

std::string request_path(GDBusConnection* bus, const std::string& token) {
  // ":1.42" becomes "1_42".
  std::string sender = g_dbus_connection_get_unique_name(bus);
  if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  // The token "murmelo3" on ":1.42" gives "/org/freedesktop/portal/desktop/request/1_42/murmelo3".
  return std::string(kObjectPath) + "/request/" + sender + "/" + token;
}

void request(GDBusConnection* bus, const char* interface, const char* method,
             const std::function<GVariant*(const std::string& handle_token)>& make_parameters,
             ResponseHandler handler) {
  const std::string token = new_token();
  auto pending = std::make_shared<Pending>();
  pending->bus = bus;
  pending->path = request_path(bus, token);
  pending->handler = std::move(handler);
  // Because the subscription exists before the call goes out, a Response sent before the call's
  // reply is still caught.
  pending->subscription = subscribe(pending);
  g_dbus_connection_call(
      bus, kBusName, kObjectPath, interface, method, make_parameters(token), G_VARIANT_TYPE("(o)"),
      G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes over the heap shared_ptr that was handed to the call, so it is freed when this
        // callback returns.
        std::unique_ptr<std::shared_ptr<Pending>> owned(
            static_cast<std::shared_ptr<Pending>*>(data));
        Pending& pending = **owned;
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) {
          g_printerr("murmelo: the desktop portal refused a request: %s\n", error->message);
          g_clear_error(&error);
          // No Response will come, so the handler runs with 2 and null results, and finish drops
          // the subscription.
          pending.finish(2, nullptr);
          return;
        }
        const gchar* path = nullptr;
        g_variant_get(reply, "(&o)", &path);
        // Portals older than the predictable paths answer with a path of their own.
        if (pending.handler && pending.path != path) {
          g_dbus_connection_signal_unsubscribe(pending.bus, pending.subscription);
          pending.path = path;
          pending.subscription = subscribe(*owned);
        }
        g_variant_unref(reply);
      },
      new std::shared_ptr<Pending>(pending));
}

// No callback is passed, so the reply or error is ignored.
void close_session(GDBusConnection* bus, const std::string& session_handle) {
  g_dbus_connection_call(bus, kBusName, session_handle.c_str(), "org.freedesktop.portal.Session",
                         "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                         nullptr);
}

}  // namespace murmelo::platform::portal
