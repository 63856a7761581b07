/*
 * Serves a flat tray menu over D-Bus with the com.canonical.dbusmenu interface. export_at
 * registers the object with the introspection XML below. GLib then routes each method call through
 * on_method_call's name table and each property read through on_get_property. Item ids are
 * positions: 0 is the root and items_[i] has id i+1, so lookups index items_ at id-1. Clicks from
 * Event and EventGroup are first gathered, then the D-Bus reply is sent, and only after that does
 * run_clicked hand each chosen item id to on_chosen_.
 */
#include "adapters/freedesktop/dbus_menu.h"

#include <array>
#include <cstring>
#include <string_view>
#include <utility>

namespace murmelo::platform {
namespace {

constexpr const char* kInterface = "com.canonical.dbusmenu";
// GetLayout is the only place that sends this, and its replies always carry this same value.
constexpr guint32 kRevision = 1;

// Parsed on each export_at. The handlers below depend on these signatures, because GDBus checks
// incoming calls against this description before on_method_call runs.
constexpr const char* kIntrospection = R"xml(<node>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg type="i" name="parentId" direction="in"/>
      <arg type="i" name="recursionDepth" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="u" name="revision" direction="out"/>
      <arg type="(ia{sv}av)" name="layout" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="as" name="propertyNames" direction="in"/>
      <arg type="a(ia{sv})" name="properties" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="name" direction="in"/>
      <arg type="v" name="value" direction="out"/>
    </method>
    <method name="Event">
      <arg type="i" name="id" direction="in"/>
      <arg type="s" name="eventId" direction="in"/>
      <arg type="v" name="data" direction="in"/>
      <arg type="u" name="timestamp" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg type="a(isvu)" name="events" direction="in"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg type="i" name="id" direction="in"/>
      <arg type="b" name="needUpdate" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg type="ai" name="ids" direction="in"/>
      <arg type="ai" name="updatesNeeded" direction="out"/>
      <arg type="ai" name="idErrors" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg type="a(ia{sv})" name="updatedProps"/>
      <arg type="a(ias)" name="removedProps"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg type="u" name="revision"/>
      <arg type="i" name="parent"/>
    </signal>
    <signal name="ItemActivationRequested">
      <arg type="i" name="id"/>
      <arg type="u" name="timestamp"/>
    </signal>
  </interface>
</node>)xml";

// Shared by every property builder, so a request naming only "label" gets a dictionary with one
// entry.
bool wanted_property(const char* const* wanted, const char* name) {
  if (wanted == nullptr || wanted[0] == nullptr) return true;  // none named: all of them
  return g_strv_contains(wanted, name);
}

// Completes the invocation with INVALID_ARGS, so the handler that calls it must return without
// replying again.
void return_unknown_id(GDBusMethodInvocation* invocation, int id) {
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                        "No menu item has the id %d", id);
}

}  // namespace

DbusMenu::DbusMenu(std::vector<TrayMenuItem> items,
                   std::function<void(const std::string&)> on_chosen)
    : items_(std::move(items)), on_chosen_(std::move(on_chosen)) {}

// A failed export_at leaves registration_ at 0 and connection_ untouched, so only a successful
// export is undone here.
DbusMenu::~DbusMenu() {
  if (registration_ != 0) g_dbus_connection_unregister_object(connection_, registration_);
  if (connection_ != nullptr) g_object_unref(connection_);
}

// `this` is the user data, so the handlers reach the menu through it until the destructor
// unregisters. The node info is only needed while registering, so it is released right after.
Status DbusMenu::export_at(GDBusConnection* connection, const char* object_path) {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  if (node == nullptr) {
    std::string message = error->message;
    g_error_free(error);
    return fail("The tray menu cannot be described: " + message);
  }
  static const GDBusInterfaceVTable vtable = {
      &DbusMenu::on_method_call, &DbusMenu::on_get_property, nullptr, {}};
  registration_ = g_dbus_connection_register_object(
      connection, object_path, g_dbus_node_info_lookup_interface(node, kInterface), &vtable, this,
      nullptr, &error);
  g_dbus_node_info_unref(node);
  if (registration_ == 0) {
    std::string message = error->message;
    g_error_free(error);
    return fail("The tray menu cannot be exported: " + message);
  }
  // The connection reference is taken only on success, which pairs with the unref in the
  // destructor.
  connection_ = G_DBUS_CONNECTION(g_object_ref(connection));
  return {};
}

// Id 0 is the root, which only declares that it has a submenu. Any other id indexes items_ at
// id-1, so every caller passes ids that known() accepted or that come from items_'s size.
// "visible" is always true.
GVariant* DbusMenu::properties(int id, const char* const* wanted) const {
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  if (id == 0) {
    if (wanted_property(wanted, "children-display")) {
      g_variant_builder_add(&builder, "{sv}", "children-display", g_variant_new_string("submenu"));
    }
  } else {
    const TrayMenuItem& item = items_[static_cast<std::size_t>(id - 1)];
    if (wanted_property(wanted, "label")) {
      g_variant_builder_add(&builder, "{sv}", "label", g_variant_new_string(item.label.c_str()));
    }
    if (wanted_property(wanted, "enabled")) {
      g_variant_builder_add(&builder, "{sv}", "enabled", g_variant_new_boolean(item.enabled));
    }
    if (wanted_property(wanted, "visible")) {
      g_variant_builder_add(&builder, "{sv}", "visible", g_variant_new_boolean(TRUE));
    }
  }
  // The dictionary comes back floating, so the "@a{sv}" formats that receive it take it over.
  return g_variant_builder_end(&builder);
}

// Recursion stops after one level: the root lists one child per item, each built with depth 0.
// Example: GetLayout(0, -1, []) with two items gives (0, {children-display}, [<(1, {label,
// enabled, visible}, [])>, <(2, {...}, [])>]). Asking for item 2 gives only that item, with no
// children.
GVariant* DbusMenu::layout(int id, int depth, const char* const* wanted) const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  // A depth of -1 means all levels; the items themselves have no children.
  if (id == 0 && depth != 0) {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      g_variant_builder_add(&children, "v", layout(static_cast<int>(i + 1), 0, wanted));
    }
  }
  return g_variant_new("(i@a{sv}av)", id, properties(id, wanted), &children);
}

// Returns false only for ids known() rejects, which EventGroup reports back. Other events such as
// "opened" are accepted and ignored. Clicks are collected here, not run, so the caller can reply
// first.
bool DbusMenu::take_event(int id, const char* event, std::vector<std::string>& clicked) const {
  if (!known(id)) return false;
  // Some hosts send clicks for entries they show as disabled.
  if (id > 0 && std::strcmp(event, "clicked") == 0) {
    const TrayMenuItem& item = items_[static_cast<std::size_t>(id - 1)];
    if (item.enabled) clicked.push_back(item.id);
  }
  return true;
}

void DbusMenu::get_layout(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 parent = 0;
  gint32 depth = 0;
  const char** wanted = nullptr;
  // "^a&s" gives a newly allocated array whose strings point into parameters, so only the array is
  // freed, on both paths.
  g_variant_get(parameters, "(ii^a&s)", &parent, &depth, &wanted);
  if (!known(parent)) {
    g_free(wanted);
    return return_unknown_id(invocation, parent);
  }
  GVariant* tree = layout(parent, depth, wanted);
  g_free(wanted);
  // The "@" form takes over the floating tree from layout().
  g_dbus_method_invocation_return_value(invocation,
                                        g_variant_new("(u@(ia{sv}av))", kRevision, tree));
}

// An empty id list answers with every item, but not the root. Listed ids are answered when known
// and skipped otherwise, so the reply may hold fewer entries than were asked for.
void DbusMenu::get_group_properties(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* ids_variant = nullptr;
  const char** wanted = nullptr;
  g_variant_get(parameters, "(@ai^a&s)", &ids_variant, &wanted);
  gsize count = 0;
  // The fixed array points into ids_variant, so it is read entirely before ids_variant is
  // unreferenced.
  const auto* ids =
      static_cast<const gint32*>(g_variant_get_fixed_array(ids_variant, &count, sizeof(gint32)));
  GVariantBuilder result;
  g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
  if (count == 0) {  // no ids: every item
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const int id = static_cast<int>(i + 1);
      g_variant_builder_add(&result, "(i@a{sv})", id, properties(id, wanted));
    }
  }
  for (gsize i = 0; i < count; ++i) {
    if (known(ids[i])) {
      g_variant_builder_add(&result, "(i@a{sv})", ids[i], properties(ids[i], wanted));
    }
  }
  g_variant_unref(ids_variant);
  g_free(wanted);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &result));
}

// Builds the item's dictionary restricted to one name, then takes that entry out. An unknown name,
// or "label" asked of the root, leaves the dictionary empty and gives an error.
void DbusMenu::get_property(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  const char* name = nullptr;
  g_variant_get(parameters, "(i&s)", &id, &name);
  if (!known(id)) return return_unknown_id(invocation, id);
  const char* only[] = {name, nullptr};
  // ref_sink turns the floating dictionary into an owned one, so the unref below frees it.
  GVariant* all = g_variant_ref_sink(properties(id, only));
  GVariant* found = g_variant_lookup_value(all, name, nullptr);
  g_variant_unref(all);
  if (found == nullptr) {
    return g_dbus_method_invocation_return_error(
        invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "The item has no property %s", name);
  }
  // "(v)" takes its own reference to found, so found is still released afterwards.
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", found));
  g_variant_unref(found);
}

// Null outputs skip the event data and the timestamp. The reply goes out before run_clicked, so
// the host gets its answer even if the handler tears down the menu or the process.
void DbusMenu::event(GVariant* parameters, GDBusMethodInvocation* invocation) {
  std::vector<std::string> clicked;
  gint32 id = 0;
  const char* event = nullptr;
  g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
  if (!take_event(id, event, clicked)) return return_unknown_id(invocation, id);
  g_dbus_method_invocation_return_value(invocation, nullptr);
  run_clicked(clicked);
}

// Handles every event of the group, and returns the ids take_event rejected. Clicks run only after
// the reply, in the order the events came.
void DbusMenu::event_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
  std::vector<std::string> clicked;
  GVariantIter* events = nullptr;
  g_variant_get(parameters, "(a(isvu))", &events);
  GVariantBuilder errors;
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  gint32 id = 0;
  const char* event = nullptr;
  while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
    if (!take_event(id, event, clicked)) g_variant_builder_add(&errors, "i", id);
  }
  g_variant_iter_free(events);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
  run_clicked(clicked);
}

void DbusMenu::run_clicked(const std::vector<std::string>& clicked) const {
  // The handler may end the process or tear the menu down: nothing of `this` is used after it.
  const auto on_chosen = on_chosen_;
  for (const std::string& id : clicked) {
    if (on_chosen) on_chosen(id);
  }
}

// Nothing about an item changes before the menu opens, so the answer is always that no update is
// needed.
void DbusMenu::about_to_show(GVariant* parameters, GDBusMethodInvocation* invocation) {
  gint32 id = 0;
  g_variant_get(parameters, "(i)", &id);
  if (!known(id)) return return_unknown_id(invocation, id);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
}

// updates stays empty because no item ever needs refreshing, and only unknown ids are listed as
// errors.
void DbusMenu::about_to_show_group(GVariant* parameters, GDBusMethodInvocation* invocation) {
  GVariant* ids_variant = nullptr;
  g_variant_get(parameters, "(@ai)", &ids_variant);
  gsize count = 0;
  const auto* ids =
      static_cast<const gint32*>(g_variant_get_fixed_array(ids_variant, &count, sizeof(gint32)));
  GVariantBuilder updates;
  GVariantBuilder errors;
  g_variant_builder_init(&updates, G_VARIANT_TYPE("ai"));
  g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
  for (gsize i = 0; i < count; ++i) {
    if (!known(ids[i])) g_variant_builder_add(&errors, "i", ids[i]);
  }
  g_variant_unref(ids_variant);
  g_dbus_method_invocation_return_value(invocation, g_variant_new("(aiai)", &updates, &errors));
}

// GLib calls this for each method on the registered object, with the menu from export_at as
// self_pointer. A linear search of the seven-entry table picks the member handler, and each
// handler completes the invocation itself. Any name missing from the table gets UNKNOWN_METHOD.
void DbusMenu::on_method_call(GDBusConnection*, const char*, const char*, const char*,
                              const char* method, GVariant* parameters,
                              GDBusMethodInvocation* invocation, gpointer self_pointer) {
  using Handler = void (DbusMenu::*)(GVariant*, GDBusMethodInvocation*);
  static constexpr std::array<std::pair<std::string_view, Handler>, 7> kMethods{{
      {"GetLayout", &DbusMenu::get_layout},
      {"GetGroupProperties", &DbusMenu::get_group_properties},
      {"GetProperty", &DbusMenu::get_property},
      {"Event", &DbusMenu::event},
      {"EventGroup", &DbusMenu::event_group},
      {"AboutToShow", &DbusMenu::about_to_show},
      {"AboutToShowGroup", &DbusMenu::about_to_show_group},
  }};
  auto* self = static_cast<DbusMenu*>(self_pointer);
  for (const auto& [name, handler] : kMethods) {
    if (name == method) return (self->*handler)(parameters, invocation);
  }
  g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                        "No method %s", method);
}

// Fixed answers for the four properties in the introspection: protocol version 3, left-to-right
// text, normal status and an empty icon theme path list.
GVariant* DbusMenu::on_get_property(GDBusConnection*, const char*, const char*, const char*,
                                    const char* property, GError** error, gpointer) {
  if (std::strcmp(property, "Version") == 0) return g_variant_new_uint32(3);
  if (std::strcmp(property, "TextDirection") == 0) return g_variant_new_string("ltr");
  if (std::strcmp(property, "Status") == 0) return g_variant_new_string("normal");
  if (std::strcmp(property, "IconThemePath") == 0) return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "No property %s", property);
  return nullptr;
}

}  // namespace murmelo::platform
