/*
 * Builds the translate pop-up from the settings and applies the user's pick back to them.
 * translate_menu_items reads the settings only through target_code and quick_targets, so a blank
 * or unknown translate_to shows as English. Each language item carries the id "tr:" plus its code.
 * handle_translate_choice strips and checks that prefix and code, then saves the new target and
 * recent list and emits the events.
 */
#include "dictation/translation_menu.h"

#include <algorithm>
#include <utility>

#include "base/text.h"
#include "base/ui_texts.h"

namespace murmelo::dictation {
namespace {

constexpr std::size_t kQuickTargets = 4;
constexpr std::size_t kRecentTargets = 6;
constexpr std::string_view kIdPrefix = "tr:";
constexpr std::string_view kCheck = "✓";
constexpr std::string_view kNoCheck = "    ";

// Linear search of the fixed table. An unknown code yields an empty name, which is exactly what
// is_translation_target tests, so every table entry must keep a non-empty name.
std::string_view name_of(std::string_view code) {
  for (const TranslationTarget& target : translation_targets()) {
    if (target.code == code) return target.name;
  }
  return {};
}

// The mark, one space, the name.
std::string marked_name(std::string_view code, std::string_view current) {
  // The current target gets the check mark and every other code gets the blank prefix instead,
  // e.g. "✓ Deutsch" versus "     Français". The submenu uses this text unchanged.
  std::string out(code == current ? kCheck : kNoCheck);
  out += ' ';
  out += name_of(code);
  return out;
}

platform::MenuItem language_item(std::string_view code, std::string text, bool checked) {
  platform::MenuItem item;
  item.id = std::string(kIdPrefix) + std::string(code);
  item.text = std::move(text);
  item.checked = checked;
  return item;
}

}  // namespace

const std::vector<TranslationTarget>& translation_targets() {
  static const std::vector<TranslationTarget> kTargets{
      {"en", "English"},   {"bg", "Български"},  {"ru", "Русский"},  {"fr", "Français"},
      {"de", "Deutsch"},   {"es", "Español"},    {"it", "Italiano"}, {"tr", "Türkçe"},
      {"el", "Ελληνικά"},  {"ro", "Română"},     {"pl", "Polski"},   {"nl", "Nederlands"},
      {"pt", "Português"}, {"uk", "Українська"}, {"zh", "中文"},     {"ja", "日本語"},
      {"ar", "العربية"},
  };
  return kTargets;
}

bool is_translation_target(std::string_view code) {
  return !name_of(code).empty();
}

std::string target_code(const store::Settings& settings) {
  std::string code = text::trim(settings.translate_to);
  return is_translation_target(code) ? code : std::string("en");
}

std::vector<std::string> quick_targets(const store::Settings& settings) {
  std::vector<std::string> quick{target_code(settings)};
  for (const std::string& code : settings.translate_recent) {
    // The current target always comes first, and the cap of four stops only the recent entries.
    // With translate_to "de" and recent ["de","xx","fr","en","it","es"], the duplicate "de" and
    // the non-target "xx" are skipped, giving ["de","fr","en","it"].
    if (quick.size() >= kQuickTargets) break;
    if (is_translation_target(code) && std::ranges::find(quick, code) == quick.end()) {
      quick.push_back(code);
    }
  }
  return quick;
}

std::vector<platform::MenuItem> translate_menu_items(const store::Settings& settings) {
  const std::string current = target_code(settings);
  std::vector<platform::MenuItem> items;

  platform::MenuItem title;
  title.id = "tr-title";
  title.text = std::string(ui_text(settings.ui_language, UiText::kTranslateMenuTitle));
  title.enabled = false;
  items.push_back(std::move(title));

  const std::vector<std::string> quick = quick_targets(settings);
  // Numbering starts at 1, so the first quick entry reads "&1   ✓ Deutsch" with accelerator "1".
  // The marked name is passed through text::trim before the number is put in front.
  for (std::size_t n = 1; n <= quick.size(); ++n) {
    const std::string& code = quick[n - 1];
    const std::string number = std::to_string(n);
    platform::MenuItem item = language_item(
        code, "&" + number + "   " + text::trim(marked_name(code, current)), code == current);
    item.accelerator = number;
    items.push_back(std::move(item));
  }

  platform::MenuItem separator;
  separator.kind = platform::MenuItem::Kind::kSeparator;
  items.push_back(std::move(separator));

  platform::MenuItem more;
  more.kind = platform::MenuItem::Kind::kSubmenu;
  more.text = std::string(ui_text(settings.ui_language, UiText::kTranslateMenuMore));
  for (const TranslationTarget& target : translation_targets()) {
    more.children.push_back(
        language_item(target.code, marked_name(target.code, current), target.code == current));
  }
  items.push_back(std::move(more));
  return items;
}

// The menu is built from a copy of the settings taken when it opens. The result of show is
// discarded.
void open_translate_menu(platform::PopupMenu& menu, Guarded<store::Settings>& settings) {
  (void)menu.show(translate_menu_items(settings.copy()), platform::MenuAnchor::kCursor);
}

void handle_translate_choice(TranslateMenuChoice& context, std::string_view id) {
  // Ids without the "tr:" prefix, such as the title's "tr-title", are left alone. A prefixed id
  // whose code is not in the table is ignored as well.
  if (id.size() < kIdPrefix.size() || !id.starts_with(kIdPrefix)) return;
  const std::string code(id.substr(kIdPrefix.size()));
  if (!is_translation_target(code)) return;

  store::Settings next = context.settings.copy();
  next.translate_to = code;
  // Erasing before inserting keeps each code once: recent ["fr","de","en"] with a pick of "de"
  // becomes ["de","fr","en"]. The list is then cut to its first six.
  std::erase(next.translate_recent, code);
  next.translate_recent.insert(next.translate_recent.begin(), code);
  if (next.translate_recent.size() > kRecentTargets) next.translate_recent.resize(kRecentTargets);
  (void)store::save_settings(context.data_dir, context.settings, std::move(next));

  // Both events go out even when save_settings failed, since its result is discarded.
  context.events.emit("settings-changed", json(nullptr));
  emit_status(context.events, "translate_set", code);
}

}  // namespace murmelo::dictation
