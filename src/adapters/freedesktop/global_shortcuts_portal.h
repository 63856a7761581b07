#pragma once

// System-wide shortcuts through the desktop portal's GlobalShortcuts interface, which KDE Plasma
// offers on Wayland (where no client may grab keys itself). The desktop owns the keys: we describe
// our shortcuts, it binds them and tells us when one goes down (Activated) and up (Deactivated).
//
// Shortcuts live as long as the portal session they were given to, and some desktops (Plasma
// 5.27) take them only when the session is created, so every change of the set of combinations
// replaces the session with one that names them all. Changes that come together (the shortcuts
// of the settings at start) make one session. A replacement waits while one of our shortcuts is
// held, since the old session would take the release with it.
//
// Nothing here waits for the portal: the calls go out asynchronously and their answers, like the
// shortcut events, are handled in the main context. A combination the desktop refuses is only
// known then, so it is reported on standard error and register_combo() has already said yes.
// Caps Lock is refused: the desktop locks it on each press, and its state cannot be read back.

#include <gio/gio.h>

#include <memory>

#include "platform/global_shortcuts.h"

namespace murmelo::platform {

class PortalGlobalShortcuts final : public GlobalShortcuts {
 public:
  // Fails with a text when the session bus, the portal or its GlobalShortcuts interface is
  // missing. Events are handled in `context` (null: the default main context).
  static Result<std::unique_ptr<PortalGlobalShortcuts>> open(GMainContext* context = nullptr);
  ~PortalGlobalShortcuts() override;
  PortalGlobalShortcuts(const PortalGlobalShortcuts&) = delete;
  PortalGlobalShortcuts& operator=(const PortalGlobalShortcuts&) = delete;

  // Any thread.
  void set_handler(Handler handler) override;
  Status register_combo(const KeyCombo& combo) override;
  Status unregister_combo(const KeyCombo& combo) override;
  void unregister_all() override;
  bool is_registered(const KeyCombo& combo) override;
  Status can_register(const KeyCombo& combo) override;

  struct Core;

 private:
  explicit PortalGlobalShortcuts(std::shared_ptr<Core> core);
  std::shared_ptr<Core> core_;
};

}  // namespace murmelo::platform
