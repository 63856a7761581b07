#pragma once

// What a click on the main window's close button does: with close-to-tray on, the window only
// hides (the first time with a notice that the program keeps running); with it off, the program
// ends.

#include <functional>

#include "base/result.h"
#include "platform/notifier.h"
#include "store/settings.h"

namespace murmelo::backend {

struct CloseRequestActions {
  // Save (the in-memory record changes only when the file was written).
  std::function<Status(store::Settings)> save_settings;
  platform::Notifier& notifier;
  std::function<void()> hide_main_window;
  std::function<void()> exit;  // restores the output if we muted it, then ends with code 0
};

enum class CloseOutcome { hidden, exited };

// `settings`: a copy of the settings as they are now. Runs on the main loop; the window's own close
// is always to be prevented, since exiting goes through `exit`.
CloseOutcome handle_close_request(store::Settings settings, const CloseRequestActions& actions);

}  // namespace murmelo::backend
