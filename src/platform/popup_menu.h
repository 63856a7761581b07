#pragma once

// A small native pop-up menu. The chosen item's id comes back through one handler for the whole
// application (the tray menu's choices may arrive there too).

#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace murmelo::platform {

struct MenuItem {
  enum class Kind { kItem, kSeparator, kSubmenu };
  Kind kind = Kind::kItem;
  std::string id;    // reported when chosen; empty for separators and submenus
  std::string text;  // shown as given; "&" before a character makes it the keyboard accelerator
  bool enabled = true;
  bool checked = false;            // the current choice (the text carries its own mark as well)
  std::string accelerator;         // a label such as "1", shown or used as the item's access key
  std::vector<MenuItem> children;  // the items of a submenu
};

// Where the menu appears.
enum class MenuAnchor { kCursor, kIndicator };

class PopupMenu {
 public:
  using Handler = std::function<void(const std::string& id)>;
  virtual ~PopupMenu() = default;
  virtual void set_handler(Handler handler) = 0;
  // Shows the menu and returns; the choice, if any, goes to the handler.
  virtual Status show(const std::vector<MenuItem>& items, MenuAnchor anchor) = 0;
};

}  // namespace murmelo::platform
