#pragma once

// The close button of the main window: with close_to_tray the window only hides, and the first
// time a notification says where the program went; without it the program ends.

#include <functional>

#include "shell/app_state.h"

namespace murmelo::platform {
class Notifier;
}

namespace murmelo::shell {

enum class CloseOutcome { kHidden, kExit };

// Runs on the main loop. `hide` hides the window; on kExit nothing was hidden and the caller ends
// the program (restoring the output first).
CloseOutcome close_main_window(AppState& state, platform::Notifier& notifier,
                               const std::function<void()>& hide);

}  // namespace murmelo::shell
