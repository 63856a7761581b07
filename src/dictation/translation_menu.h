#pragma once

// The target language of translate recordings, and the small pop-up menu that changes it: the
// recently used targets numbered for the keyboard, and a submenu with all of them.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/events.h"
#include "base/guarded.h"
#include "platform/popup_menu.h"
#include "store/settings.h"

namespace murmelo::dictation {

struct TranslationTarget {
  std::string_view code;
  std::string_view name;  // in the language itself
};

// The 17 targets in menu order.
const std::vector<TranslationTarget>& translation_targets();
bool is_translation_target(std::string_view code);

// `translate_to` trimmed when it is one of the targets, otherwise "en".
std::string target_code(const store::Settings& settings);

// The current target first, then the recent ones that are targets, at most 4 in all.
std::vector<std::string> quick_targets(const store::Settings& settings);

// The menu: a disabled title, the numbered quick list, a separator and the "more" submenu; texts
// in the interface language, "✓" on the current target.
std::vector<platform::MenuItem> translate_menu_items(const store::Settings& settings);

// Shows the menu at the mouse cursor. A menu that cannot be shown is left at that.
void open_translate_menu(platform::PopupMenu& menu, Guarded<store::Settings>& settings);

struct TranslateMenuChoice {
  Guarded<store::Settings>& settings;
  std::filesystem::path data_dir;
  EventSink& events;
};

// The application's menu handler for translation choices ("tr:" + a target code; other ids are
// not ours): sets the target, puts it first in the recent list (at most 6), saves, then emits
// `settings-changed` and `status` "translate_set" with the code, even when the save failed.
void handle_translate_choice(TranslateMenuChoice& context, std::string_view id);

}  // namespace murmelo::dictation
