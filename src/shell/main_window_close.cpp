#include "shell/main_window_close.h"

#include "platform/notifier.h"
#include "shell/close_notice.h"
#include "store/settings.h"

namespace murmelo::shell {

CloseOutcome close_main_window(AppState& state, platform::Notifier& notifier,
                               const std::function<void()>& hide) {
  store::Settings settings = state.settings.copy();
  if (!settings.close_to_tray) return CloseOutcome::kExit;
  hide();
  if (settings.tray_hint_shown) return CloseOutcome::kHidden;
  // A failed save leaves the flag off, so the next close explains it again.
  settings.tray_hint_shown = true;
  (void)store::save_settings(state.data_dir, state.settings, settings);
  const CloseNotice notice = close_notice(settings.ui_language);
  notifier.notify(notice.title, notice.body);
  return CloseOutcome::kHidden;
}

}  // namespace murmelo::shell
