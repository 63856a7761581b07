#pragma once

// The tray icon as the program defines it: tooltip, menu and what each item does. The same on
// every system and in every interface language.

#include <functional>
#include <string>

#include "platform/tray.h"

namespace murmelo::backend {

// What the tray's items and left click lead to. Each runs on the main loop.
struct TrayActions {
  std::function<void()> show_main_window;   // left click and "Open Murmelo"
  std::function<void()> open_help;          // the service's help page; a failure is ignored
  std::function<void()> check_for_updates;  // starts the interactive check in the background
  std::function<void()> quit;               // restores the output, then ends with code 0
};

// The tray item for `Tray::create`: identifier, icon, tooltip, the four items and their handlers.
platform::TrayConfig tray_config(TrayActions actions);

// Runs the action of one menu item; identifiers the menu does not have are ignored.
void handle_tray_menu(const std::string& id, const TrayActions& actions);

}  // namespace murmelo::backend
