#include "store/settings.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <type_traits>
#include <variant>

#include "base/text.h"
#include "store/file_io.h"

namespace murmelo::store {
namespace {

using StringList = std::vector<std::string>;
using StringMap = std::map<std::string, std::string>;
using Member = std::variant<std::string Settings::*, bool Settings::*, StringList Settings::*,
                            StringMap Settings::*, std::uint32_t Settings::*>;

struct Field {
  const char* key;
  Member member;
};

// The file's key order, which is also the order of the record.
const Field kFields[] = {
    {"shortcut", &Settings::shortcut},
    {"transform_shortcut", &Settings::transform_shortcut},
    {"hold_to_talk", &Settings::hold_to_talk},
    {"languages", &Settings::languages},
    {"save_history", &Settings::save_history},
    {"meeting_system_audio", &Settings::meeting_system_audio},
    {"ui_language", &Settings::ui_language},
    {"polish", &Settings::polish},
    {"theme", &Settings::theme},
    {"styles", &Settings::styles},
    {"cleanup", &Settings::cleanup},
    {"translate_to", &Settings::translate_to},
    {"mic", &Settings::mic},
    {"sounds", &Settings::sounds},
    {"launch_at_login", &Settings::launch_at_login},
    {"close_to_tray", &Settings::close_to_tray},
    {"tray_hint_shown", &Settings::tray_hint_shown},
    {"home_tip_dismissed", &Settings::home_tip_dismissed},
    {"onboarded", &Settings::onboarded},
    {"paste_last_shortcut", &Settings::paste_last_shortcut},
    {"translate_shortcut", &Settings::translate_shortcut},
    {"translate_recent", &Settings::translate_recent},
    {"terms_accepted", &Settings::terms_accepted},
    {"mute_while_dictating", &Settings::mute_while_dictating},
    {"keep_audio", &Settings::keep_audio},
    {"settings_rev", &Settings::settings_rev},
};

constexpr std::uint32_t kCurrentRevision = 2;
constexpr const char* kOldDictationShortcut = "CommandOrControl+Shift+Space";

const Field* find_field(std::string_view key) {
  for (const Field& field : kFields) {
    if (key == field.key) return &field;
  }
  return nullptr;
}

Error wrong_type(const std::string& key, const char* expected) {
  return fail("invalid value for \"" + key + "\": expected " + expected);
}

// Stores `value` into the field when it has exactly the JSON type the field needs.
Status assign(Settings& settings, const Field& field, const json& value) {
  const std::string key = field.key;
  return std::visit(
      [&](auto member) -> Status {
        using T = std::remove_reference_t<decltype(settings.*member)>;
        if constexpr (std::is_same_v<T, std::string>) {
          if (!value.is_string()) return wrong_type(key, "a string");
          settings.*member = value.get<std::string>();
        } else if constexpr (std::is_same_v<T, bool>) {
          if (!value.is_boolean()) return wrong_type(key, "a boolean");
          settings.*member = value.get<bool>();
        } else if constexpr (std::is_same_v<T, StringList>) {
          if (!value.is_array()) return wrong_type(key, "an array of strings");
          StringList list;
          for (const json& item : value) {
            if (!item.is_string()) return wrong_type(key, "an array of strings");
            list.push_back(item.get<std::string>());
          }
          settings.*member = std::move(list);
        } else if constexpr (std::is_same_v<T, StringMap>) {
          if (!value.is_object()) return wrong_type(key, "an object of strings");
          StringMap map;
          for (auto entry = value.begin(); entry != value.end(); ++entry) {
            if (!entry->is_string()) return wrong_type(key, "an object of strings");
            map[entry.key()] = entry->get<std::string>();
          }
          settings.*member = std::move(map);
        } else {
          static_assert(std::is_same_v<T, std::uint32_t>);
          // "-0" is parsed as a signed integer, so it fails here like every other negative number;
          // fractions and exponents are floating-point numbers and fail as well.
          if (!value.is_number_unsigned() ||
              value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
            return wrong_type(key, "an unsigned 32-bit integer");
          }
          settings.*member = static_cast<std::uint32_t>(value.get<std::uint64_t>());
        }
        return {};
      },
      field.member);
}

// Parses one JSON value and rejects a key that occurs twice in any object: the usual parser would
// silently keep the last one, and a file like that was not written by us.
Result<json> parse_strict(std::string_view text) {
  // A byte order mark is not white space; the parser would skip it quietly.
  if (text.starts_with("\xEF\xBB\xBF")) return fail("unexpected byte order mark");
  // The parser takes a NUL byte for the end of the text and would ignore whatever follows it.
  if (text.find('\0') != std::string_view::npos) return fail("unexpected NUL byte");
  std::vector<std::set<std::string>> open_objects;
  bool duplicate = false;
  auto watch = [&](int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        open_objects.emplace_back();
        break;
      case json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case json::parse_event_t::key:
        if (!open_objects.empty() &&
            !open_objects.back().insert(parsed.get<std::string>()).second) {
          duplicate = true;
        }
        break;
      default:
        break;
    }
    return true;
  };
  json value = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("invalid JSON");
  if (duplicate) return fail("a key occurs twice");
  return value;
}

// Serialises every write of the file, whichever path it takes.
std::mutex& write_order() {
  static std::mutex order;
  return order;
}

Status write_file_in_order(const std::filesystem::path& data_dir, const Settings& settings) {
  return write_whole_file(data_dir / kSettingsFileName, serialize_settings(settings));
}

// Text in memory may hold bytes that are not UTF-8 (a device name, say): each bad byte becomes
// U+FFFD before the writer sees it, so the file always reads back.
json value_of(const std::string& value) {
  return text::to_valid_utf8(value);
}

json value_of(bool value) {
  return value;
}

json value_of(std::uint32_t value) {
  return value;
}

json value_of(const StringList& list) {
  json out = json::array();
  for (const std::string& item : list) out.push_back(value_of(item));
  return out;
}

json value_of(const StringMap& map) {
  json out = json::object();
  // std::map keeps the keys in ascending byte order, and the object keeps the order of insertion.
  for (const auto& [name, value] : map) out[text::to_valid_utf8(name)] = value_of(value);
  return out;
}

}  // namespace

std::string serialize_settings(const Settings& settings) {
  // Two-space indent, the fields in their declared order; only the quote, the backslash and
  // control characters are escaped.
  json file = json::object();
  for (const Field& field : kFields) {
    std::visit([&](auto member) { file[field.key] = value_of(settings.*member); }, field.member);
  }
  return dump_json(file, 2);
}

Result<Settings> settings_from_json(const json& value) {
  if (!value.is_object()) return fail("settings must be a JSON object");
  Settings settings;
  for (const auto& [key, item] : value.items()) {
    const Field* field = find_field(key);
    if (field == nullptr) continue;  // keys of other versions are dropped
    MURMELO_TRY(assign(settings, *field, item));
  }
  return settings;
}

Result<Settings> settings_from_json_text(const std::string& text) {
  return settings_from_json(MURMELO_TRY(parse_strict(text)));
}

json settings_to_json(const Settings& settings) {
  json out = json::object();
  for (const Field& field : kFields) {
    std::visit(
        [&](auto member) {
          using T = std::remove_cvref_t<decltype(settings.*member)>;
          const T& value = settings.*member;
          if constexpr (std::is_same_v<T, std::string>) {
            out[field.key] = text::to_valid_utf8(value);
          } else if constexpr (std::is_same_v<T, StringList>) {
            json list = json::array();
            for (const auto& item : value) list.push_back(text::to_valid_utf8(item));
            out[field.key] = std::move(list);
          } else if constexpr (std::is_same_v<T, StringMap>) {
            json map = json::object();
            for (const auto& [name, item] : value)
              map[text::to_valid_utf8(name)] = text::to_valid_utf8(item);
            out[field.key] = std::move(map);
          } else {
            out[field.key] = value;
          }
        },
        field.member);
  }
  return out;
}

Status write_settings_file(const std::filesystem::path& data_dir, const Settings& settings) {
  std::lock_guard lock(write_order());
  return write_file_in_order(data_dir, settings);
}

LoadedSettings load_settings(const std::filesystem::path& data_dir) {
  LoadedSettings loaded;
  const auto text = read_whole_file(data_dir / kSettingsFileName, kMaxSettingsBytes);
  if (!text || !text::is_valid_utf8(*text)) return loaded;
  auto parsed = settings_from_json_text(*text);
  if (!parsed.ok()) return loaded;  // the invalid file stays until the next save replaces it
  loaded.settings = std::move(parsed).value();
  loaded.from_file = true;
  if (loaded.settings.settings_rev < kCurrentRevision) {
    if (loaded.settings.shortcut == kOldDictationShortcut) loaded.settings.shortcut = "CapsLock";
    loaded.settings.settings_rev = kCurrentRevision;
    loaded.migrated = true;
    // A failed rewrite only means the migration runs again next time; memory holds the result.
    (void)write_settings_file(data_dir, loaded.settings);
  }
  return loaded;
}

Status update_settings(const std::filesystem::path& data_dir, Guarded<Settings>& current,
                       const std::function<void(Settings&)>& change) {
  // Two updates at once would otherwise interleave their writes, and the later writer could be
  // swapped in first. Holding this lock (not the record's) across read, write and swap keeps file
  // and memory in the same order, while readers of the record only ever wait for the swap itself.
  std::lock_guard lock(write_order());
  Settings next = current.copy();
  change(next);
  MURMELO_TRY(write_file_in_order(data_dir, next));
  current.set(std::move(next));
  return {};
}

Status save_settings(const std::filesystem::path& data_dir, Guarded<Settings>& current,
                     Settings next) {
  return update_settings(data_dir, current,
                         [&](Settings& settings) { settings = std::move(next); });
}

}  // namespace murmelo::store
