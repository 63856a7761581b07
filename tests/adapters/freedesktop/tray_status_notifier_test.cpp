/*
 * Exercises StatusNotifierTray over a real session bus. TestWatcher owns the watcher name on a
 * connection of its own and records each RegisterStatusNotifierItem call, while the fixture's
 * client_ connection reads the item's properties and menu and sends clicks as a panel does. Every
 * wait goes through turn_main_loop_until, since bus replies and name changes arrive only while the
 * main loop turns. The second test follows the tray between the XEmbed icon and the status
 * notifier item as watchers appear and leave.
 */
#include "adapters/freedesktop/tray_status_notifier.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "adapters/session_bus.h"
#include "support/test_environment.h"

namespace murmelo::platform {
namespace {

using testing::call;
using testing::turn_main_loop_until;

// The tray reacts to this name's owner appearing and vanishing, as the second test shows.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// A panel's StatusNotifierWatcher on a connection of its own: records who registered.
class TestWatcher {
 public:
  // The object is registered before the name is claimed, so a tray that sees the name can call it
  // at once. The constructor then turns the main loop until the name is granted, and records a
  // failure otherwise.
  TestWatcher() {
    connection_ = testing::new_session_connection();
    static const char* xml = R"xml(<node><interface name="org.kde.StatusNotifierWatcher">
      <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
      </interface></node>)xml";
    // GLib's register_object keeps its own reference to the interface info, so the node can be
    // released right after registering.
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(xml, nullptr);
    // Only method calls are handled; the property get and set slots are null.
    static const GDBusInterfaceVTable vtable = {&TestWatcher::on_call, nullptr, nullptr, {}};
    registration_ =
        g_dbus_connection_register_object(connection_, "/StatusNotifierWatcher",
                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    g_dbus_node_info_unref(node);
    owner_ = g_bus_own_name_on_connection(
        connection_, kWatcherName, G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const char*, gpointer self) {
          static_cast<TestWatcher*>(self)->owned_ = true;
        },
        nullptr, this, nullptr);
    EXPECT_TRUE(turn_main_loop_until([this] { return owned_; }))
        << "the watcher name was not granted";
  }
  // Releasing the name first lets the tray see the watcher leave. The connection is closed before
  // its last reference is dropped.
  ~TestWatcher() {
    g_bus_unown_name(owner_);
    g_dbus_connection_unregister_object(connection_, registration_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }

  // Registrations so far: the service name given, and the caller's unique name.
  std::vector<std::pair<std::string, std::string>> registered;

 private:
  // The parameters hold one string. "&s" borrows it from the GVariant, so it is copied into
  // registered before the call is answered, and the answer carries no value.
  static void on_call(GDBusConnection*, const char* sender, const char*, const char*, const char*,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self) {
    const char* service = nullptr;
    g_variant_get(parameters, "(&s)", &service);
    static_cast<TestWatcher*>(self)->registered.emplace_back(service, sender);
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  // The destructor hands back registration_ and owner_. The name-acquired callback sets owned_.
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
};

class StatusNotifierTrayTest : public ::testing::Test {
 protected:
  // Without a desktop the test skips. A missing session bus fails inside the test environment but
  // skips elsewhere.
  void SetUp() override {
    SKIP_WITHOUT_DESKTOP();
    client_ = testing::new_session_connection();
    if (client_ == nullptr) {
      if (testing::in_test_environment()) FAIL() << "no session bus";
      GTEST_SKIP() << "no session bus";
    }
  }
  void TearDown() override {
    if (client_ != nullptr) g_object_unref(client_);
  }

  // The last entry is built disabled. The callbacks count activations and collect chosen ids, so
  // tests can tell which clicks reached the program.
  TrayConfig config() {
    TrayConfig config;
    config.id = "app.murmelo.Murmelo";
    config.title = "Murmelo";
    config.icon_name = "app.murmelo.Murmelo";
    config.fallback_icon_name = "audio-input-microphone";
    config.tooltip = "Murmelo — running";
    config.menu = {{"show", "Open Murmelo"},
                   {"help", "Help"},
                   {"update", "Check for updates"},
                   {"quit", "Quit Murmelo"},
                   {"later", "Not yet", false}};
    config.on_activate = [this] { ++activations_; };
    config.on_menu = [this](const std::string& id) { chosen_.push_back(id); };
    return config;
  }

  // Reads one item property through Properties.Get. The reply is a tuple around a variant, so the
  // inner value is unwrapped and the caller must unref it. A failed call records a failed
  // expectation and returns null.
  GVariant* item_property(const std::string& service, const char* name) {
    testing::CallResult result =
        call(client_, service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties", "Get",
             g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    EXPECT_EQ(result.error, "");
    if (result.reply == nullptr) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(result.reply, "(v)", &value);
    g_variant_unref(result.reply);
    return value;
  }

  // Sends a dbusmenu Event for item `id` with zero data and timestamp. Returns the error text,
  // which is empty on success.
  std::string menu_event(const std::string& service, int id, const char* event) {
    testing::CallResult result =
        call(client_, service, "/MenuBar", "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", id, event, g_variant_new_int32(0), 0u));
    if (result.reply != nullptr) g_variant_unref(result.reply);
    return result.error;
  }

  GDBusConnection* client_ = nullptr;
  int activations_ = 0;
  std::vector<std::string> chosen_;
};

TEST_F(StatusNotifierTrayTest, RegistersWithTheWatcherAndServesTooltipMenuAndClicks) {
  TestWatcher watcher;
  StatusNotifierTray tray;
  ASSERT_TRUE(tray.create(config()).ok());
  ASSERT_TRUE(turn_main_loop_until([&] { return !watcher.registered.empty(); }));
  // Registered under the tray connection's own unique name, where the item lives.
  const auto [service, sender] = watcher.registered.front();
  // The watcher receives the tray connection's unique name as the service, so service and sender
  // must match. Later calls go to that name.
  EXPECT_EQ(service, sender);
  EXPECT_TRUE(turn_main_loop_until(
      [&] { return tray.shown() == StatusNotifierTray::Shown::status_notifier_item; }));

  GVariant* tooltip = item_property(service, "ToolTip");
  ASSERT_NE(tooltip, nullptr);
  const char* tooltip_title = nullptr;
  // ToolTip is (icon name, pixmaps, title, text); only the title is read.
  g_variant_get(tooltip, "(&s@a(iiay)&s&s)", nullptr, nullptr, &tooltip_title, nullptr);
  EXPECT_STREQ(tooltip_title, "Murmelo — running");
  g_variant_unref(tooltip);
  GVariant* is_menu = item_property(service, "ItemIsMenu");
  ASSERT_NE(is_menu, nullptr);
  EXPECT_FALSE(g_variant_get_boolean(is_menu));  // a left click is Activate, not the menu
  g_variant_unref(is_menu);
  GVariant* menu_path = item_property(service, "Menu");
  ASSERT_NE(menu_path, nullptr);
  EXPECT_STREQ(g_variant_get_string(menu_path, nullptr), "/MenuBar");
  g_variant_unref(menu_path);

  // The whole menu, as a panel reads it.
  const char* all_properties[] = {nullptr};
  // Parent 0 with depth -1 asks for the whole tree, and the empty property list asks for every
  // property.
  testing::CallResult layout = call(client_, service, "/MenuBar", "com.canonical.dbusmenu",
                                    "GetLayout", g_variant_new("(ii^as)", 0, -1, all_properties));
  ASSERT_NE(layout.reply, nullptr) << layout.error;
  GVariant* children = nullptr;
  // Each child is a variant wrapping (id, properties, children). Ids run 1 to 5 in config order,
  // and the entry built disabled reports enabled false.
  g_variant_get(layout.reply, "(u(i@a{sv}@av))", nullptr, nullptr, nullptr, &children);
  std::vector<std::string> items;
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* child = g_variant_get_child_value(children, i);
    GVariant* entry = g_variant_get_variant(child);
    gint32 id = 0;
    GVariant* properties = nullptr;
    g_variant_get(entry, "(i@a{sv}@av)", &id, &properties, nullptr);
    const char* label = "";
    gboolean enabled = FALSE;
    g_variant_lookup(properties, "label", "&s", &label);
    g_variant_lookup(properties, "enabled", "b", &enabled);
    items.push_back(std::to_string(id) + " " + label + (enabled ? "" : " (disabled)"));
    g_variant_unref(properties);
    g_variant_unref(entry);
    g_variant_unref(child);
  }
  g_variant_unref(children);
  g_variant_unref(layout.reply);
  EXPECT_EQ(items, (std::vector<std::string>{"1 Open Murmelo", "2 Help", "3 Check for updates",
                                             "4 Quit Murmelo", "5 Not yet (disabled)"}));

  // A left click in the panel.
  testing::CallResult activate =
      call(client_, service, "/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate",
           g_variant_new("(ii)", 10, 10));
  EXPECT_EQ(activate.error, "");
  if (activate.reply != nullptr) g_variant_unref(activate.reply);
  EXPECT_EQ(activations_, 1);

  // Clicks on the menu: only "clicked" on an enabled item counts.
  EXPECT_EQ(menu_event(service, 4, "hovered"), "");
  EXPECT_EQ(menu_event(service, 5, "clicked"), "");
  EXPECT_EQ(menu_event(service, 4, "clicked"), "");
  EXPECT_NE(menu_event(service, 42, "clicked"), "");
  EXPECT_EQ(chosen_, std::vector<std::string>{"quit"});
  EXPECT_EQ(activations_, 1);
}

// With no watcher, the tray starts as the XEmbed icon. It switches once a watcher registers it and
// falls back when that watcher's scope ends and its name is released. A later watcher gets a new
// registration.
TEST_F(StatusNotifierTrayTest, ShowsTheXEmbedIconUntilAWatcherAppearsAndAfterItLeaves) {
  StatusNotifierTray tray;
  ASSERT_TRUE(tray.create(config()).ok());
  EXPECT_EQ(tray.shown(), StatusNotifierTray::Shown::xembed_icon);
  {
    TestWatcher watcher;
    ASSERT_TRUE(turn_main_loop_until([&] { return !watcher.registered.empty(); }));
    EXPECT_TRUE(turn_main_loop_until(
        [&] { return tray.shown() == StatusNotifierTray::Shown::status_notifier_item; }));
  }
  EXPECT_TRUE(
      turn_main_loop_until([&] { return tray.shown() == StatusNotifierTray::Shown::xembed_icon; }));
  // A second panel registers it again.
  TestWatcher again;
  EXPECT_TRUE(turn_main_loop_until([&] { return !again.registered.empty(); }));
}

}  // namespace
}  // namespace murmelo::platform
