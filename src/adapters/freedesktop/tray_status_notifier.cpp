/*
 * Shows a tray icon as a StatusNotifierItem object exported on the session bus, with its menu
 * exported over dbusmenu, and uses an XEmbed icon through TrayGtk whenever no watcher has accepted
 * the item. create picks the icon name, renders its pixels, builds the GTK icon when available,
 * connects to the bus, exports item and menu, and watches the watcher's name. A watcher appearing
 * starts an asynchronous registration whose reply sets `registered` and hides the XEmbed icon; a
 * refusal or the watcher vanishing shows it again. All state sits in Impl, whose pointer every
 * D-Bus callback receives, so its destructor cancels the pending call, stops the watch and
 * unexports the objects before it is freed.
 */
#include "adapters/freedesktop/tray_status_notifier.h"

#include <gio/gio.h>

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "adapters/freedesktop/dbus_menu.h"
#include "adapters/gtk/tray_gtk.h"

namespace murmelo::platform {
namespace {

// Also used as the interface name of the registration call, since the watcher's bus name and
// interface are the same text.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Must match the interface name in kIntrospection, since export_item looks the interface up by it.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
// The path watchers look at when an item registers under a bus name alone.
constexpr const char* kItemPath = "/StatusNotifierItem";
// The dbusmenu is exported here and the Menu property reports the same path, so both stay in step
// through this one constant.
constexpr const char* kMenuPath = "/MenuBar";

// Each property declared here is answered in on_get_property, and each method call is answered in
// on_method_call; any property name that on_get_property does not know gets an InvalidArgs error.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)xml";

// Takes ownership of the error and frees it; a null error gives "unknown error".
std::string take_message(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  g_clear_error(&error);
  return message;
}

// One size of the icon as the item's pixmaps carry it: rows of 32-bit ARGB, in network byte order.
struct Pixmap {
  int width = 0;
  int height = 0;
  // Four bytes per pixel, so width * height * 4 in all: 1936 bytes for a 22 by 22 icon.
  std::vector<guchar> argb;
};

// The icon as pixels, for panels that cannot find it by name: swaybar looks in the hicolor theme
// alone, and a program run from where it was built has no icon of its own installed. Themes that
// have an icon only in its symbolic form (Adwaita) still give a picture.
std::vector<Pixmap> render_icon(const std::string& name) {
  std::vector<Pixmap> pixmaps;
  // Without a default screen no icon theme can be asked, and IconPixmap then becomes an empty
  // array.
  if (gdk_screen_get_default() == nullptr) return pixmaps;
  GtkIconTheme* theme = gtk_icon_theme_get_default();
  // Each size is rendered separately and a size that cannot be loaded is skipped, so the result
  // holds between zero and three pixmaps.
  for (const int size : {22, 32, 48}) {
    GdkPixbuf* found =
        gtk_icon_theme_load_icon(theme, name.c_str(), size, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
    if (found == nullptr) {
      // In the light grey GTK gives symbolic icons by default, which shows on dark and light
      // panels alike (the file's own dark grey is lost on a dark bar).
      GtkIconInfo* info = gtk_icon_theme_lookup_icon(
          theme, name.c_str(), size,
          static_cast<GtkIconLookupFlags>(GTK_ICON_LOOKUP_FORCE_SIZE |
                                          GTK_ICON_LOOKUP_FORCE_SYMBOLIC));
      if (info != nullptr) {
        const GdkRGBA grey{0.745, 0.745, 0.745, 1.0};
        found =
            gtk_icon_info_load_symbolic(info, &grey, nullptr, nullptr, nullptr, nullptr, nullptr);
        g_object_unref(info);
      }
    }
    if (found == nullptr) continue;
    // Guarantees four channels per pixel even for images without alpha, which the fixed x * 4
    // indexing below depends on.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(found, FALSE, 0, 0, 0);
    g_object_unref(found);
    if (rgba == nullptr) continue;
    Pixmap pixmap{gdk_pixbuf_get_width(rgba), gdk_pixbuf_get_height(rgba), {}};
    // A row may be padded beyond width * 4 bytes, so each row starts at y * stride rather than
    // right after the previous one.
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    pixmap.argb.reserve(static_cast<std::size_t>(pixmap.width) * pixmap.height * 4);
    for (int y = 0; y < pixmap.height; ++y) {
      const guchar* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
      for (int x = 0; x < pixmap.width; ++x) {
        const guchar* rgba_pixel = row + static_cast<std::ptrdiff_t>(x) * 4;
        // Reorders GDK's R, G, B, A bytes to A, R, G, B, which is a 32-bit ARGB value in network
        // byte order.
        pixmap.argb.insert(pixmap.argb.end(),
                           {rgba_pixel[3], rgba_pixel[0], rgba_pixel[1], rgba_pixel[2]});
      }
    }
    g_object_unref(rgba);
    pixmaps.push_back(std::move(pixmap));
  }
  return pixmaps;
}

// An empty pixmap list gives an empty a(iiay) array, which panels read as no pixels.
GVariant* pixmaps_variant(const std::vector<Pixmap>& pixmaps) {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  for (const Pixmap& pixmap : pixmaps) {
    g_variant_builder_add(
        &builder, "(ii@ay)", pixmap.width, pixmap.height,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, pixmap.argb.data(), pixmap.argb.size(), 1));
  }
  return g_variant_builder_end(&builder);
}

}  // namespace

// Shared by create, the accessors and every bus callback, which find it through the user-data
// pointer.
struct StatusNotifierTray::Impl {
  TrayConfig config;
  std::vector<Pixmap> pixmaps;   // the icon, for panels that do not find it by name
  std::unique_ptr<TrayGtk> gtk;  // only with an X11 display
  std::unique_ptr<DbusMenu> menu;
  // The session connection, held from create until the destructor; null when no bus was found.
  GDBusConnection* bus = nullptr;
  // Zero until export_item has registered the item object.
  guint item_registration = 0;
  guint watch = 0;
  // Passed to the registration call so that the destructor can cancel a call still in flight
  // before its reply reaches on_registered.
  GCancellable* cancellable = g_cancellable_new();
  // Set only when a watcher has accepted the item; shown() reports the item from this flag.
  bool registered = false;

  // The cancel comes first so a pending reply arrives as cancelled, and the watch is removed
  // before the objects go, so no callback runs on a freed Impl.
  ~Impl() {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    if (watch != 0) g_bus_unwatch_name(watch);
    menu.reset();
    if (item_registration != 0) g_dbus_connection_unregister_object(bus, item_registration);
    if (bus != nullptr) g_object_unref(bus);
  }

  bool had_a_place = false;  // see StatusNotifierTray::had_a_place

  Status export_item();
  bool watcher_present();
  void register_with_watcher();
  // Clears `registered`, so shown() reports the XEmbed icon, or nothing when there is no GTK icon.
  void show_fallback() {
    registered = false;
    if (gtk) gtk->show_icon(true);
  }

  static void on_method_call(GDBusConnection*, const char*, const char*, const char*,
                             const char* method, GVariant*, GDBusMethodInvocation* invocation,
                             gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                   const char* property, GError** error, gpointer self);
  // Runs once for the watcher present at start-up and again each time one takes the name, so a
  // restarted panel gets the item registered anew.
  static void on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer self) {
    static_cast<Impl*>(self)->register_with_watcher();
  }
  static void on_watcher_vanished(GDBusConnection*, const char*, gpointer self) {
    static_cast<Impl*>(self)->show_fallback();
  }
  static void on_registered(GObject* source, GAsyncResult* result, gpointer self);
};

// The item object goes out first and the menu after it; any failure becomes create's bus problem.
Status StatusNotifierTray::Impl::export_item() {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (node == nullptr) return fail("the tray item cannot be described: " + take_message(error));
  static const GDBusInterfaceVTable vtable = {
      &Impl::on_method_call, &Impl::on_get_property, nullptr, {}};
  // `this` is the user data that on_method_call and on_get_property receive as their last
  // argument.
  item_registration = g_dbus_connection_register_object(
      bus, kItemPath, g_dbus_node_info_lookup_interface(node, kItemInterface), &vtable, this,
      nullptr, &error);
  g_dbus_node_info_unref(node);
  if (item_registration == 0) {
    return fail("the tray item cannot be exported: " + take_message(error));
  }
  // Built only after the item is exported, and create reports the Status of its export as its own.
  menu = std::make_unique<DbusMenu>(config.menu, config.on_menu);
  return menu->export_at(bus, kMenuPath);
}

// Any failed call, timeout included, counts as no watcher.
bool StatusNotifierTray::Impl::watcher_present() {
  // One short round trip to the bus daemon, once at start-up.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  if (reply == nullptr) return false;
  gboolean present = FALSE;
  g_variant_get(reply, "(b)", &present);
  g_variant_unref(reply);
  return present;
}

// Registers under the connection's unique name alone, so the watcher looks for the item at
// kItemPath; the reply goes to on_registered.
void StatusNotifierTray::Impl::register_with_watcher() {
  g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName,
                         "RegisterStatusNotifierItem",
                         g_variant_new("(s)", g_dbus_connection_get_unique_name(bus)), nullptr,
                         G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &Impl::on_registered, this);
}

void StatusNotifierTray::Impl::on_registered(GObject* source, GAsyncResult* result,
                                             gpointer self_pointer) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  // Checked before touching self, because a cancelled call means the destructor has run and the
  // Impl may already be freed.
  if (reply == nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);  // the tray is gone
    return;
  }
  auto* self = static_cast<Impl*>(self_pointer);
  // A refusal keeps the XEmbed icon showing, or nothing when there is no GTK icon.
  if (reply == nullptr) {
    std::cerr << "murmelo: the panel refused the tray item (" << take_message(error)
              << "); showing the XEmbed icon instead\n";
    self->show_fallback();
    return;
  }
  g_variant_unref(reply);
  // Accepted: the panel shows the item now, so the XEmbed icon is hidden to avoid two icons.
  self->registered = true;
  if (self->gtk) self->gtk->show_icon(false);
}

// Every method gets an empty reply, including the ones this program ignores.
void StatusNotifierTray::Impl::on_method_call(GDBusConnection*, const char*, const char*,
                                              const char*, const char* method, GVariant*,
                                              GDBusMethodInvocation* invocation,
                                              gpointer self_pointer) {
  auto* self = static_cast<Impl*>(self_pointer);
  // Answer first: the handlers may end the process.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // Activate runs the configured handler only when one is set.
  if (std::strcmp(method, "Activate") == 0) {
    if (self->config.on_activate) self->config.on_activate();
  } else if (std::strcmp(method, "ContextMenu") == 0) {
    // Hosts that read the dbusmenu show the menu themselves; the others ask us to.
    if (self->gtk) self->gtk->popup_menu();
  }
  // SecondaryActivate (middle click) and Scroll mean nothing to this program.
}

GVariant* StatusNotifierTray::Impl::on_get_property(GDBusConnection*, const char*, const char*,
                                                    const char*, const char* property,
                                                    GError** error, gpointer self_pointer) {
  const auto* self = static_cast<Impl*>(self_pointer);
  const TrayConfig& config = self->config;
  auto is = [property](const char* name) { return std::strcmp(property, name) == 0; };
  // Category and Status are fixed values; the item never asks for attention.
  if (is("Category")) return g_variant_new_string("ApplicationStatus");
  if (is("Id")) return g_variant_new_string(config.id.c_str());
  if (is("Title")) return g_variant_new_string(config.title.c_str());
  if (is("Status")) return g_variant_new_string("Active");
  // No window is tied to the item, so WindowId is zero.
  if (is("WindowId")) return g_variant_new_int32(0);
  if (is("IconName")) return g_variant_new_string(config.icon_name.c_str());
  if (is("IconThemePath") || is("OverlayIconName") || is("AttentionIconName") ||
      is("AttentionMovieName")) {
    return g_variant_new_string("");
  }
  // The pixels were rendered once in create; each read only wraps them in a new variant.
  if (is("IconPixmap")) return pixmaps_variant(self->pixmaps);
  if (is("OverlayIconPixmap") || is("AttentionIconPixmap")) {
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
  }
  // The tuple is icon name, empty pixmap array, tooltip title and an empty body text, so
  // config.tooltip shows as the title.
  if (is("ToolTip")) {
    return g_variant_new("(s@a(iiay)ss)", config.icon_name.c_str(),
                         g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                         config.tooltip.c_str(), "");
  }
  if (is("ItemIsMenu")) return g_variant_new_boolean(FALSE);  // a left click activates
  if (is("Menu")) return g_variant_new_object_path(kMenuPath);
  // Reached only for names absent from the property list above.
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No property %s", property);
  return nullptr;
}

// Defined here, where Impl is complete, so the unique_ptr can destroy it.
StatusNotifierTray::StatusNotifierTray() = default;
StatusNotifierTray::~StatusNotifierTray() = default;

Status StatusNotifierTray::create(TrayConfig config) {
  // A tray is created at most once per object; a second call fails and keeps the first.
  if (impl_) return fail("The tray exists already.");
  auto impl = std::make_unique<Impl>();
  impl->config = std::move(config);
  // Edited in place, so the fallback name below is what the pixmaps, the GTK icon and the IconName
  // property all get.
  TrayConfig& chosen = impl->config;

  // Any display will do for the icon theme: on Wayland there is no XEmbed icon, but the item's
  // name and pixels come from the theme all the same.
  if (gdk_screen_get_default() != nullptr && !chosen.fallback_icon_name.empty() &&
      !gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), chosen.icon_name.c_str())) {
    // Used only when the theme lacks the chosen icon and a fallback is configured, and only when a
    // screen exists to ask the theme.
    chosen.icon_name = chosen.fallback_icon_name;
  }
  impl->pixmaps = render_icon(chosen.icon_name);
  if (TrayGtk::available()) impl->gtk = std::make_unique<TrayGtk>(chosen);

  std::string bus_problem;
  bool watcher = false;
  GError* error = nullptr;
  impl->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (impl->bus == nullptr) {
    bus_problem = "no session bus (" + take_message(error) + ")";
  } else if (Status exported = impl->export_item(); !exported.ok()) {
    bus_problem = exported.error();
  } else {
    watcher = impl->watcher_present();
    // Calls `on_watcher_appeared` now if a watcher runs, and again whenever one (re)starts.
    impl->watch = g_bus_watch_name_on_connection(
        impl->bus, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE, &Impl::on_watcher_appeared,
        &Impl::on_watcher_vanished, impl.get(), nullptr);
  }
  // Fails only when there is neither a GTK icon nor a working bus; a working bus without a watcher
  // and without GTK still succeeds, with had_a_place false.
  if (!watcher) {
    if (!impl->gtk && !bus_problem.empty()) {
      return fail("The tray cannot be created: " + bus_problem +
                  ", and no X11 display for an icon.");
    }
    // Without a panel that shows items yet, the item waits on the bus for one to start.
    if (impl->gtk) impl->gtk->show_icon(true);
  }
  // Fixed at creation; later arrivals or departures of a watcher do not change it.
  impl->had_a_place = watcher || impl->gtk != nullptr;
  // On an early failure impl is destroyed instead, and its destructor undoes what had been set up.
  impl_ = std::move(impl);
  return {};
}

bool StatusNotifierTray::had_a_place() const {
  return impl_ && impl_->had_a_place;
}

// An accepted item takes precedence over the XEmbed icon, since the icon is hidden on
// registration.
StatusNotifierTray::Shown StatusNotifierTray::shown() const {
  if (!impl_) return Shown::nothing;
  if (impl_->registered) return Shown::status_notifier_item;
  if (impl_->gtk && impl_->gtk->icon_shown()) return Shown::xembed_icon;
  return Shown::nothing;
}

}  // namespace murmelo::platform
