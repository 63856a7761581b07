#include "backend/tray_menu.h"

namespace murmelo::backend {
namespace {

void run(const std::function<void()>& action) {
  if (action) action();
}

}  // namespace

platform::TrayConfig tray_config(TrayActions actions) {
  platform::TrayConfig config;
  config.id = MURMELO_APP_ID;
  config.title = "Murmelo";
  config.icon_name = MURMELO_APP_ID;
  config.fallback_icon_name = "audio-input-microphone";
  config.tooltip = "Murmelo — running";
  config.menu = {
      {"show", "Open Murmelo"},
      {"help", "Help"},
      {"update", "Check for updates"},
      {"quit", "Quit Murmelo"},
  };
  config.on_activate = actions.show_main_window;
  config.on_menu = [actions = std::move(actions)](const std::string& id) {
    handle_tray_menu(id, actions);
  };
  return config;
}

void handle_tray_menu(const std::string& id, const TrayActions& actions) {
  if (id == "show") {
    run(actions.show_main_window);
  } else if (id == "help") {
    run(actions.open_help);
  } else if (id == "update") {
    run(actions.check_for_updates);
  } else if (id == "quit") {
    run(actions.quit);
  }
}

}  // namespace murmelo::backend
