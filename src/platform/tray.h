#pragma once

// The program's icon in the desktop's panel, with its menu. Its handlers run on the main loop.

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace murmelo::platform {

struct TrayMenuItem {
  std::string id;     // what the menu handler receives
  std::string label;  // shown as it is
  bool enabled = true;
};

struct TrayConfig {
  std::string id;                  // names the item to the panel (the application identifier)
  std::string title;               // the program's name
  std::string icon_name;           // an icon of the desktop's icon theme
  std::string fallback_icon_name;  // used when the theme has no `icon_name`
  std::string tooltip;
  std::vector<TrayMenuItem> menu;                      // in this order; never changes afterwards
  std::function<void()> on_activate;                   // a left click on the icon
  std::function<void(const std::string& id)> on_menu;  // an enabled menu item was chosen
};

class Tray {
 public:
  virtual ~Tray() = default;
  // Shows the icon. Fails when the desktop offers no way at all to show one.
  virtual Status create(TrayConfig config) = 0;
};

}  // namespace murmelo::platform
