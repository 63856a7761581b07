/*
 * Wraps a GtkStatusIcon tray icon and a fixed GTK menu built once from TrayConfig. Menu choices
 * and icon clicks are forwarded to the config's callbacks, and the icon's menu request pops the
 * menu up at the pointer. The object holds a reference to the config rather than a copy, so ids
 * and callbacks are read from it at every event.
 */
#include "adapters/gtk/tray_gtk.h"

#include <gdk/gdkx.h>

namespace murmelo::platform {
namespace {

constexpr const char* kItemIdKey = "murmelo-item-id";

}  // namespace

bool TrayGtk::available() {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr && GDK_IS_X11_DISPLAY(display);
}

TrayGtk::TrayGtk(const TrayConfig& config) : config_(config) {
  menu_ = gtk_menu_new();
  // ref_sink takes ownership of the floating menu so it lives without a parent; the destructor's
  // destroy and unref pair releases it.
  g_object_ref_sink(menu_);
  for (const TrayMenuItem& item : config_.menu) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(entry, item.enabled);
    // The stored pointer points into config_'s string, not a copy, so the config must outlive the
    // menu.
    g_object_set_data(G_OBJECT(entry), kItemIdKey, const_cast<char*>(item.id.c_str()));
    g_signal_connect(entry, "activate", G_CALLBACK(&TrayGtk::on_item_activated), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
  }
  gtk_widget_show_all(menu_);
}

TrayGtk::~TrayGtk() {
  if (icon_ != nullptr) {
    // Disconnecting first means no further icon signal reaches this object once it is gone.
    g_signal_handlers_disconnect_by_data(icon_, this);
    g_object_unref(icon_);
  }
  gtk_widget_destroy(menu_);
  g_object_unref(menu_);
}

// GtkStatusIcon is deprecated in GTK 3 but is still the one way to speak XEmbed to older panels.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

void TrayGtk::show_icon(bool shown) {
  if (icon_ == nullptr) {
    // Hiding an icon that was never created creates nothing.
    if (!shown) return;
    icon_ = gtk_status_icon_new_from_icon_name(config_.icon_name.c_str());
    gtk_status_icon_set_name(icon_, config_.id.c_str());
    gtk_status_icon_set_title(icon_, config_.title.c_str());
    gtk_status_icon_set_tooltip_text(icon_, config_.tooltip.c_str());
    g_signal_connect(icon_, "activate", G_CALLBACK(&TrayGtk::on_icon_activated), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(&TrayGtk::on_icon_menu), this);
  }
  gtk_status_icon_set_visible(icon_, shown);
}

bool TrayGtk::icon_shown() const {
  return icon_ != nullptr && gtk_status_icon_get_visible(icon_);
}

G_GNUC_END_IGNORE_DEPRECATIONS

void TrayGtk::popup_menu() {
  gtk_menu_popup_at_pointer(GTK_MENU(menu_), nullptr);
}

void TrayGtk::on_item_activated(GtkMenuItem* item, gpointer self) {
  const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kItemIdKey));
  const auto& on_menu = static_cast<TrayGtk*>(self)->config_.on_menu;
  if (id != nullptr && on_menu) on_menu(id);
}

void TrayGtk::on_icon_activated(GtkStatusIcon*, gpointer self) {
  const auto& on_activate = static_cast<TrayGtk*>(self)->config_.on_activate;
  if (on_activate) on_activate();
}

void TrayGtk::on_icon_menu(GtkStatusIcon*, guint, guint, gpointer self) {
  // The button and time are ignored; the menu opens at the pointer like the other pop-ups.
  static_cast<TrayGtk*>(self)->popup_menu();
}

}  // namespace murmelo::platform
