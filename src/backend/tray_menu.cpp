/*
 * Builds the tray definition from fixed texts and routes its clicks. A left click goes straight to
 * show_main_window, while every menu item goes through handle_tray_menu, which matches the item's
 * identifier to one action. call_if_set skips any action the caller left unset.
 */
#include "backend/tray_menu.h"

#include "base/call_if_set.h"

namespace murmelo::backend {

platform::TrayConfig tray_config(TrayActions actions) {
  platform::TrayConfig config;
  config.id = MURMELO_APP_ID;
  config.title = "Murmelo";
  config.icon_name = MURMELO_APP_ID;
  config.fallback_icon_name = "audio-input-microphone";
  config.tooltip = "Murmelo — running";
  // These identifiers must match the strings handle_tray_menu compares against, or the item does
  // nothing.
  config.menu = {
      {"show", "Open Murmelo"},
      {"help", "Help"},
      {"update", "Check for updates"},
      {"quit", "Quit Murmelo"},
  };
  // Copied before `actions` is moved into the menu handler on the next line; swapping the two
  // lines would leave on_activate empty.
  config.on_activate = actions.show_main_window;
  config.on_menu = [actions = std::move(actions)](const std::string& id) {
    handle_tray_menu(id, actions);
  };
  return config;
}

void handle_tray_menu(const std::string& id, const TrayActions& actions) {
  if (id == "show") {
    call_if_set(actions.show_main_window);
  } else if (id == "help") {
    call_if_set(actions.open_help);
  } else if (id == "update") {
    call_if_set(actions.check_for_updates);
  } else if (id == "quit") {
    call_if_set(actions.quit);
  }
}

}  // namespace murmelo::backend
