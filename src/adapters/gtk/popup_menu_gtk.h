#pragma once

// The pop-up menu as a GTK menu at the mouse pointer. "&" in an item's text marks its access key
// (shown underlined); an item's accelerator, such as "1", chooses it with that key alone. A menu
// asked for from another thread is built on the main loop.

#include <glib.h>

#include <memory>
#include <mutex>
#include <thread>

#include "platform/popup_menu.h"

typedef struct _GtkWidget GtkWidget;

namespace murmelo::platform {

class GtkPopupMenu final : public PopupMenu {
 public:
  // On the thread that runs GTK's main loop, after gtk_init(); `context` is that loop's context
  // (null: the default one).
  explicit GtkPopupMenu(GMainContext* context = nullptr);
  ~GtkPopupMenu() override;

  void set_handler(Handler handler) override;
  Status show(const std::vector<MenuItem>& items, MenuAnchor anchor) override;

  // The menu on screen now, if any (for tests: it is a GtkMenu).
  GtkWidget* showing() const;

 private:
  struct Shared {
    std::mutex mutex;
    Handler handler;
    GtkWidget* menu = nullptr;  // only touched on the main loop
  };
  static void present(const std::shared_ptr<Shared>& shared, const std::vector<MenuItem>& items);
  static GtkWidget* build_menu(const std::shared_ptr<Shared>& shared,
                               const std::vector<MenuItem>& items);
  static GtkWidget* build_item(const std::shared_ptr<Shared>& shared, const MenuItem& item);
  // Choosing the item runs the handler set at that moment with the item's id.
  static void hand_choice_to_handler(GtkWidget* widget, const std::shared_ptr<Shared>& shared);
  // The closed menu is no longer the one showing, and goes once its choice has run.
  static void forget_when_closed(GtkWidget* menu, Shared* shared);

  GMainContext* context_;
  std::thread::id main_thread_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace murmelo::platform
