#pragma once

// System-wide shortcuts on X11: each combination is a passive key grab on the root window, over
// a display connection of the adapter's own. The X connection's events are read by a source in a
// GLib main context, so the handler runs on that context's loop (the program's main loop).
//
// Each combination is grabbed four times, with and without Lock and NumLock, so the shortcut
// works whatever those two locks show. A grab that another client already holds is refused by
// the server (BadAccess) and becomes the registration's error text. Holding a key gives one press
// and one release: auto-repeated presses are dropped, and a release is matched by its key alone,
// since the user may have let go of the modifiers first.

#include <glib.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "adapters/x11/x11_keys.h"
#include "platform/global_shortcuts.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace murmelo::platform {

class X11GlobalShortcuts final : public GlobalShortcuts {
 public:
  // Connects to the display named by $DISPLAY; events are handled in `context` (null: the
  // default main context, which GTK's main loop runs). Fails when there is no X display.
  static Result<std::unique_ptr<X11GlobalShortcuts>> open(GMainContext* context = nullptr);
  ~X11GlobalShortcuts() override;

  void set_handler(Handler handler) override;
  Status register_combo(const KeyCombo& combo) override;
  Status unregister_combo(const KeyCombo& combo) override;
  void unregister_all() override;
  bool is_registered(const KeyCombo& combo) override;
  Status can_register(const KeyCombo& combo) override;

 private:
  struct Grab {
    KeyCombo combo;
    std::uint8_t code = 0;
    unsigned state = 0;  // the X modifiers of the combination, without the locks
  };
  struct Event {
    KeyCombo combo;
    KeyState state;
  };
  struct Source;

  // Whether a grab that succeeds stays, or only says the combination is free.
  enum class Keep { kGrab, kTryOnly };

  X11GlobalShortcuts(Display* display, GMainContext* context);
  Status grab_combo(const KeyCombo& combo, Keep keep);
  void ungrab(const Grab& grab);  // with mutex_ held
  std::vector<unsigned> lock_variants() const;
  // Reads what the server sent; with mutex_ held.
  std::vector<Event> take_events();
  bool events_queued();
  void dispatch();

  Display* display_;
  xcb_connection_t* xcb_;
  unsigned long root_;
  x11::ModifierMasks masks_;
  GMainContext* context_;
  GSource* source_ = nullptr;

  std::mutex mutex_;
  Handler handler_;
  std::vector<Grab> grabs_;
  // Grabbed keys now held down, by key code; only the main loop touches it.
  std::map<std::uint8_t, KeyCombo> held_;
};

}  // namespace murmelo::platform
