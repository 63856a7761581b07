#pragma once

// The GTK side of the tray: the menu as a pop-up at the pointer, and the XEmbed icon
// (GtkStatusIcon) that panels without a StatusNotifierWatcher still show.

#include <gtk/gtk.h>

#include "platform/tray.h"

namespace murmelo::platform {

class TrayGtk {
 public:
  // Whether GTK has an X11 display open, which both need.
  static bool available();

  explicit TrayGtk(const TrayConfig& config);  // `config` must outlive this object
  ~TrayGtk();
  TrayGtk(const TrayGtk&) = delete;
  TrayGtk& operator=(const TrayGtk&) = delete;

  // Shows or hides the XEmbed icon, creating it on first use.
  void show_icon(bool shown);
  bool icon_shown() const;
  void popup_menu();

 private:
  static void on_item_activated(GtkMenuItem* item, gpointer self);
  static void on_icon_activated(GtkStatusIcon*, gpointer self);
  static void on_icon_menu(GtkStatusIcon*, guint button, guint time, gpointer self);

  const TrayConfig& config_;
  GtkWidget* menu_ = nullptr;
  GtkStatusIcon* icon_ = nullptr;
};

}  // namespace murmelo::platform
