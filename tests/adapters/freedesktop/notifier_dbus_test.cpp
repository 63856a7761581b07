#include "adapters/freedesktop/notifier_dbus.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "adapters/session_bus.h"
#include "support/test_environment.h"

namespace murmelo::platform {
namespace {

// Sees every Notify call on the session bus, as dbus-monitor would: a connection of its own turned
// into a bus monitor. Its filter runs on GDBus's worker thread.
class NotifyMonitor {
 public:
  bool start() {
    connection_ = testing::new_session_connection();
    if (connection_ == nullptr) return false;
    filter_ = g_dbus_connection_add_filter(connection_, &NotifyMonitor::on_message, this, nullptr);
    const char* rules[] = {"type='method_call',interface='org.freedesktop.Notifications'", nullptr};
    testing::CallResult result = testing::call(
        connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
        "org.freedesktop.DBus.Monitoring", "BecomeMonitor", g_variant_new("(^asu)", rules, 0u));
    if (result.reply != nullptr) g_variant_unref(result.reply);
    return result.error.empty();
  }
  ~NotifyMonitor() {
    if (connection_ == nullptr) return;
    g_dbus_connection_remove_filter(connection_, filter_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // "app name|summary|body" of each Notify seen so far.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming,
                                  gpointer self_pointer) {
    auto* self = static_cast<NotifyMonitor*>(self_pointer);
    if (incoming && g_strcmp0(g_dbus_message_get_member(message), "Notify") == 0) {
      const char* app = nullptr;
      const char* summary = nullptr;
      const char* body = nullptr;
      g_variant_get(g_dbus_message_get_body(message), "(&su&s&s&sasa{sv}i)", &app, nullptr, nullptr,
                    &summary, &body, nullptr, nullptr, nullptr);
      std::lock_guard lock(self->mutex_);
      self->seen_.push_back(std::string(app) + "|" + summary + "|" + body);
    }
    // The monitored calls are not ours to answer (a monitor that sends anything is cut off):
    // consume them here. Replies, such as the one to BecomeMonitor, go on.
    if (!incoming ||
        g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_METHOD_RETURN ||
        g_dbus_message_get_message_type(message) == G_DBUS_MESSAGE_TYPE_ERROR) {
      return message;
    }
    g_object_unref(message);
    return nullptr;
  }

  GDBusConnection* connection_ = nullptr;
  guint filter_ = 0;
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

TEST(DbusNotifier, SendsTheNotificationToTheSessionsServer) {
  NotifyMonitor monitor;
  if (!monitor.start()) {
    if (testing::in_test_environment()) FAIL() << "cannot monitor the session bus";
    GTEST_SKIP() << "no session bus to monitor";
  }
  DbusNotifier notifier("Murmelo", "app.murmelo.Murmelo");
  notifier.notify("Murmelo läuft weiter", "Öffnen Sie die App über ihr Symbol in der Leiste.");
  EXPECT_TRUE(testing::turn_main_loop_until([&] { return !monitor.seen().empty(); }));
  EXPECT_EQ(monitor.seen(),
            std::vector<std::string>{
                "Murmelo|Murmelo läuft weiter|Öffnen Sie die App über ihr Symbol in der Leiste."});
}

}  // namespace
}  // namespace murmelo::platform
