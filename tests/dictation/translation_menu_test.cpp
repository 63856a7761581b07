/*
 * Tests how translation menu items are built from the settings and what choosing one does. The
 * quick list puts the current target first with a check mark and numbered accelerators, then
 * recent languages, with a separator and a "More languages" submenu below. Texts follow the
 * interface language. A valid choice saves settings to memory and disk, reorders the recent list,
 * and emits events; malformed or unknown ids change nothing.
 */
#include "dictation/translation_menu.h"

#include <gtest/gtest.h>

#include "fakes/fake_popup_menu.h"
#include "store/settings.h"
#include "support/event_recorder.h"
#include "support/temp_dir.h"

namespace murmelo::testing {
namespace {

using platform::MenuItem;

// Collects ids in menu order so whole menus compare at once; the separator and submenu show up as
// empty ids.
std::vector<std::string> ids(const std::vector<MenuItem>& items) {
  std::vector<std::string> out;
  for (const MenuItem& item : items) out.push_back(item.id);
  return out;
}

TEST(TranslationMenu, QuickListAndTexts) {
  store::Settings settings;
  settings.translate_to = "";
  settings.translate_recent = {};
  settings.ui_language = "auto";
  auto items = dictation::translate_menu_items(settings);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].id, "tr-title");
  EXPECT_EQ(items[0].text, "Translate into");
  EXPECT_FALSE(items[0].enabled);
  EXPECT_EQ(items[1].id, "tr:en");
  EXPECT_EQ(items[1].text, "&1   ✓ English");
  EXPECT_EQ(items[2].kind, MenuItem::Kind::kSeparator);
  EXPECT_EQ(items[3].text, "More languages");
  ASSERT_EQ(items[3].children.size(), 17u);
  EXPECT_EQ(items[3].children[0].text, "✓ English");
  EXPECT_EQ(items[3].children[16].id, "tr:ar");
  EXPECT_EQ(items[3].children[16].text, "     العربية");

  // The padded " de " is trimmed. The unknown "xx" and the duplicate "de" are dropped from the
  // recents, and the quick list stops at four languages, so "ja" is left out.
  settings.translate_to = " de ";
  settings.translate_recent = {"fr", "de", "xx", "es", "it", "ja"};
  settings.ui_language = "bg";
  items = dictation::translate_menu_items(settings);
  EXPECT_EQ(items[0].text, "Превеждай на");
  EXPECT_EQ(items.back().text, "Още езици");
  EXPECT_EQ(ids(items),
            (std::vector<std::string>{"tr-title", "tr:de", "tr:fr", "tr:es", "tr:it", "", ""}));
  EXPECT_EQ(items[1].text, "&1   ✓ Deutsch");
  EXPECT_EQ(items[2].text, "&2   Français");
  EXPECT_EQ(items[4].accelerator, "4");

  // An unknown target code falls back to "en".
  settings.translate_to = "xx";
  EXPECT_EQ(dictation::target_code(settings), "en");
}

TEST(TranslationMenu, ChoosingALanguageSavesAndTells) {
  TempDir dir;
  EventRecorder events;
  store::Settings initial;
  initial.translate_to = "de";
  initial.translate_recent = {"de", "fr", "es", "it", "pl", "nl"};
  Guarded<store::Settings> settings(initial);
  FakePopupMenu menu;
  dictation::TranslateMenuChoice context{settings, dir.path(), events};
  menu.set_handler([&](const std::string& id) { dictation::handle_translate_choice(context, id); });

  dictation::open_translate_menu(menu, settings);
  ASSERT_EQ(menu.shown().size(), 1u);

  // None of these ids names a known language, so each is ignored without an event.
  for (const char* ignored : {"tr-title", "tr:", "tr:xx", "quit", "tr"}) menu.choose(ignored);
  EXPECT_TRUE(events.events().empty());

  // "ja" goes to the front and "nl" falls off, keeping six recents.
  menu.choose("tr:ja");
  EXPECT_EQ(settings.copy().translate_to, "ja");
  EXPECT_EQ(settings.copy().translate_recent,
            (std::vector<std::string>{"ja", "de", "fr", "es", "it", "pl"}));
  EXPECT_EQ(store::load_settings(dir.path()).settings.translate_to, "ja");

  menu.choose("tr:ja");  // already first: the list stays, the events come again
  EXPECT_EQ(settings.copy().translate_recent.front(), "ja");
  EXPECT_EQ(settings.copy().translate_recent.size(), 6u);
  std::vector<std::string> names;
  for (const auto& event : events.events()) names.push_back(event.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"settings-changed", "status", "settings-changed", "status"}));
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"translate_set/ja", "translate_set/ja"}));
}

}  // namespace
}  // namespace murmelo::testing
