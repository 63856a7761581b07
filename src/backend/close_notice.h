#pragma once

// The one-time notice that closing the main window leaves the program running in the panel.

#include <string>
#include <string_view>

namespace murmelo::backend {

struct Notice {
  std::string title;
  std::string body;
};

// In the interface language `ui_language` when the program carries it (the two-letter code, matched
// exactly), in English for every other value, including "" and "auto".
Notice close_notice(std::string_view ui_language);

}  // namespace murmelo::backend
