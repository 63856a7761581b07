/*
 * Builds GTK pop-up menus from MenuItem lists and opens them at the mouse pointer. show() runs
 * present() at once on the main loop's thread, or hands a copy of the items to the main context.
 * present() replaces any open menu, builds the new one recursively with build_menu and build_item,
 * and pops it up from a made-up button press. Every chosen item reads the handler from the Shared
 * state under its mutex, while Shared::menu is touched only on the main loop; a closed menu is
 * forgotten and destroyed on a later idle turn.
 */
#include "adapters/gtk/popup_menu_gtk.h"

#include <gtk/gtk.h>

#include <string>

namespace murmelo::platform {
namespace {

// GTK marks access keys with "_": "&" becomes "_", "&&" a plain "&", "_" itself "__".
std::string mnemonic_label(const std::string& text) {
  // Example: "Save && &Quit_now" becomes "Save & _Quit__now": the pair gives one "&", the lone "&"
  // marks Q, and "_" is doubled so GTK shows it rather than taking it as a mnemonic.
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (text[i] == '_') {
      out += "__";
    } else {
      out += text[i];
    }
  }
  return out;
}

constexpr char kIdKey[] = "murmelo-id";
constexpr char kAcceleratorKey[] = "murmelo-accelerator";

// An item whose accelerator is the key just pressed, among this menu's own items.
gboolean on_key(GtkWidget* menu, GdkEventKey* event, gpointer) {
  const gunichar typed = gdk_keyval_to_unicode(event->keyval);
  // Keys with no character (arrows, Escape) and Ctrl or Alt combinations return FALSE, so GTK's
  // own navigation and mnemonics still handle them.
  if (typed == 0 || (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK))) return FALSE;
  char utf8[8] = {};
  g_unichar_to_utf8(typed, utf8);
  // Only this menu's direct children are searched; a submenu gets its own on_key from build_menu
  // and matches its own items.
  GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkWidget* chosen = nullptr;
  // The first sensitive child whose accelerator equals the typed character as UTF-8 wins; a
  // disabled match is skipped and the search goes on.
  for (GList* child = children; child != nullptr && chosen == nullptr; child = child->next) {
    auto* wanted =
        static_cast<const char*>(g_object_get_data(G_OBJECT(child->data), kAcceleratorKey));
    if (wanted != nullptr && g_strcmp0(wanted, utf8) == 0 &&
        gtk_widget_is_sensitive(GTK_WIDGET(child->data))) {
      chosen = GTK_WIDGET(child->data);
    }
  }
  g_list_free(children);
  if (chosen == nullptr) return FALSE;
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), chosen, TRUE);
  return TRUE;
}

// No click opened the menu, but GTK takes the pointer and keyboard for it from an event: one made
// up of the pointer and now.
void pop_up_at_pointer(GtkWidget* menu) {
  GdkDisplay* display = gdk_display_get_default();
  GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  // Without a pointer device the menu opens at the root window's top-left corner, a 1x1 rectangle
  // at 0,0.
  GdkRectangle at{0, 0, 1, 1};
  if (pointer != nullptr) gdk_window_get_device_position(root, pointer, &at.x, &at.y, nullptr);
  GdkEvent* trigger = gdk_event_new(GDK_BUTTON_PRESS);
  trigger->button.window = GDK_WINDOW(g_object_ref(root));
  trigger->button.time = GDK_CURRENT_TIME;
  trigger->button.x_root = at.x;
  trigger->button.y_root = at.y;
  if (pointer != nullptr) gdk_event_set_device(trigger, pointer);
  gtk_menu_popup_at_rect(GTK_MENU(menu), root, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST,
                         trigger);
  gdk_event_free(trigger);
}

}  // namespace

// Must be built on the main loop's thread: main_thread_ records it, and show() compares against it
// to choose between presenting directly and handing the call over.
GtkPopupMenu::GtkPopupMenu(GMainContext* context)
    : context_(g_main_context_ref(context ? context : g_main_context_default())),
      main_thread_(std::this_thread::get_id()),
      shared_(std::make_shared<Shared>()) {}

GtkPopupMenu::~GtkPopupMenu() {
  if (shared_->menu != nullptr) gtk_widget_destroy(shared_->menu);
  g_main_context_unref(context_);
}

void GtkPopupMenu::set_handler(Handler handler) {
  std::lock_guard lock(shared_->mutex);
  shared_->handler = std::move(handler);
}

GtkWidget* GtkPopupMenu::showing() const {
  return shared_->menu;
}

Status GtkPopupMenu::show(const std::vector<MenuItem>& items, MenuAnchor) {
  // An empty list is refused before anything reaches the main loop; the anchor argument is not
  // used.
  if (items.empty()) return fail("The menu has no items.");
  // The indicator's menu belongs to the panel; ours always opens where the pointer is.
  if (std::this_thread::get_id() == main_thread_) {
    present(shared_, items);
    return {};
  }
  // Request owns a copy of the items and a reference on Shared, so the call can run after show()
  // returns; the destroy notify deletes it once the call has run or the context drops it.
  struct Request {
    std::shared_ptr<Shared> shared;
    std::vector<MenuItem> items;
  };
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) {
        auto* request = static_cast<Request*>(data);
        present(request->shared, request->items);
        return G_SOURCE_REMOVE;
      },
      new Request{shared_, items}, [](gpointer data) { delete static_cast<Request*>(data); });
  // Success here only means the menu was queued; it appears when the main loop runs the call.
  return {};
}

void GtkPopupMenu::present(const std::shared_ptr<Shared>& shared,
                           const std::vector<MenuItem>& items) {
  // One menu at a time: a new one replaces what is still open.
  if (shared->menu != nullptr) gtk_widget_destroy(shared->menu);
  GtkWidget* menu = build_menu(shared, items);
  shared->menu = menu;
  forget_when_closed(menu, shared.get());
  pop_up_at_pointer(menu);
}

GtkWidget* GtkPopupMenu::build_menu(const std::shared_ptr<Shared>& shared,
                                    const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  g_signal_connect(menu, "key-press-event", G_CALLBACK(on_key), nullptr);
  for (const MenuItem& item : items) {
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), build_item(shared, item));
  }
  gtk_widget_show_all(menu);
  return menu;
}

GtkWidget* GtkPopupMenu::build_item(const std::shared_ptr<Shared>& shared, const MenuItem& item) {
  if (item.kind == MenuItem::Kind::kSeparator) return gtk_separator_menu_item_new();
  GtkWidget* widget = gtk_menu_item_new_with_mnemonic(mnemonic_label(item.text).c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  if (!item.accelerator.empty()) {
    g_object_set_data_full(G_OBJECT(widget), kAcceleratorKey, g_strdup(item.accelerator.c_str()),
                           g_free);
  }
  // Submenu items carry no id and no activate handler; their children are built recursively with
  // the same Shared.
  if (item.kind == MenuItem::Kind::kSubmenu) {
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), build_menu(shared, item.children));
  } else {
    g_object_set_data_full(G_OBJECT(widget), kIdKey, g_strdup(item.id.c_str()), g_free);
    hand_choice_to_handler(widget, shared);
  }
  return widget;
}

void GtkPopupMenu::hand_choice_to_handler(GtkWidget* widget,
                                          const std::shared_ptr<Shared>& shared) {
  // The menu keeps the shared state alive for as long as its items exist.
  auto* owner = new std::shared_ptr<Shared>(shared);
  g_signal_connect_data(
      widget, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
        auto& state = *static_cast<std::shared_ptr<Shared>*>(data);
        const std::string id =
            static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), kIdKey));
        // The handler is copied under the mutex and called outside it, so a handler may itself
        // call set_handler without deadlock.
        Handler handler;
        {
          std::lock_guard lock(state->mutex);
          handler = state->handler;
        }
        if (handler) handler(id);
      }),
      owner, [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<Shared>*>(data); },
      GConnectFlags(0));
}

void GtkPopupMenu::forget_when_closed(GtkWidget* menu, Shared* shared) {
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkWidget* closed, gpointer data) {
                     auto* state = static_cast<Shared*>(data);
                     // Cleared only if still the recorded menu: when present() has already stored
                     // a newer one, that one stays.
                     if (state->menu == closed) state->menu = nullptr;
                     // The chosen item's activation comes after the menu closes: destroy later.
                     g_idle_add(
                         [](gpointer widget) {
                           // The reference taken when this was queued keeps the widget alive until
                           // now; it is dropped right after destroying it.
                           gtk_widget_destroy(static_cast<GtkWidget*>(widget));
                           g_object_unref(widget);
                           return G_SOURCE_REMOVE;
                         },
                         g_object_ref(closed));
                   }),
                   shared);
}

}  // namespace murmelo::platform
