#pragma once

// A fixed menu exported over the dbusmenu protocol (com.canonical.dbusmenu), which is how panels
// read and show a StatusNotifierItem's menu. Item i of the list has the dbusmenu id i + 1; id 0 is
// the root. Nothing ever changes, so the layout revision stays 1 and no signal is ever sent.

#include <gio/gio.h>

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/tray.h"

namespace murmelo::platform {

class DbusMenu {
 public:
  // `on_chosen` runs on the main loop, after the host's call has been answered, for a "clicked"
  // event on an enabled item.
  DbusMenu(std::vector<TrayMenuItem> items, std::function<void(const std::string&)> on_chosen);
  ~DbusMenu();
  DbusMenu(const DbusMenu&) = delete;
  DbusMenu& operator=(const DbusMenu&) = delete;

  Status export_at(GDBusConnection* connection, const char* object_path);

 private:
  static void on_method_call(GDBusConnection*, const char* sender, const char* path,
                             const char* interface, const char* method, GVariant* parameters,
                             GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* on_get_property(GDBusConnection*, const char* sender, const char* path,
                                   const char* interface, const char* property, GError** error,
                                   gpointer self);

  bool known(int id) const { return id >= 0 && id <= static_cast<int>(items_.size()); }
  GVariant* properties(int id, const char* const* wanted) const;  // a{sv}
  GVariant* layout(int id, int depth, const char* const* wanted) const;
  // Runs one host event; false for an unknown id. A click on an enabled item is queued in
  // `clicked` so that it runs only once the call is answered.
  bool take_event(int id, const char* event, std::vector<std::string>& clicked) const;
  // Hands the queued clicks to `on_chosen`, once the host's call has been answered.
  void run_clicked(const std::vector<std::string>& clicked) const;

  // The dbusmenu methods, one each; every one answers `invocation`.
  void get_layout(GVariant* parameters, GDBusMethodInvocation* invocation);
  void get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation);
  void get_property(GVariant* parameters, GDBusMethodInvocation* invocation);
  void event(GVariant* parameters, GDBusMethodInvocation* invocation);
  void event_group(GVariant* parameters, GDBusMethodInvocation* invocation);
  void about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation);
  void about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation);

  std::vector<TrayMenuItem> items_;
  std::function<void(const std::string&)> on_chosen_;
  GDBusConnection* connection_ = nullptr;
  guint registration_ = 0;
};

}  // namespace murmelo::platform
