#include "backend/close_request.h"

#include "backend/close_notice.h"

namespace murmelo::backend {

CloseOutcome handle_close_request(store::Settings settings, const CloseRequestActions& actions) {
  if (!settings.close_to_tray) {
    actions.exit();
    return CloseOutcome::exited;
  }
  actions.hide_main_window();
  if (!settings.tray_hint_shown) {
    settings.tray_hint_shown = true;
    // A failed save leaves the flag false in memory, so the next close tells the user again.
    (void)actions.save_settings(settings);
    const Notice notice = close_notice(settings.ui_language);
    actions.notifier.notify(notice.title, notice.body);
  }
  return CloseOutcome::hidden;
}

}  // namespace murmelo::backend
