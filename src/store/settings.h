#pragma once

// The user's preferences: one record in memory, persisted whole as settings.json.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/json.h"
#include "base/result.h"

namespace murmelo::store {

struct Settings {
  std::string shortcut = "CapsLock";
  std::string transform_shortcut = "CommandOrControl+Alt+Space";
  bool hold_to_talk = true;
  std::vector<std::string> languages = {"bg", "en"};
  bool save_history = true;
  bool meeting_system_audio = true;
  std::string ui_language;
  bool polish = true;
  std::string theme = "light";
  std::map<std::string, std::string> styles = {
      {"ai", "casual"},    {"documents", "formal"},     {"email", "formal"},
      {"other", "casual"}, {"personal", "very-casual"}, {"work", "casual"},
  };
  std::string cleanup = "medium";
  std::string translate_to;
  std::string mic;
  bool sounds = true;
  bool launch_at_login = true;
  bool close_to_tray = true;
  bool tray_hint_shown = false;
  bool home_tip_dismissed = false;  // the user closed the tip on Home
  bool onboarded = false;
  std::string paste_last_shortcut = "CommandOrControl+Alt+V";
  std::string translate_shortcut = "CommandOrControl+Alt+T";
  std::vector<std::string> translate_recent;
  std::string terms_accepted;
  bool mute_while_dictating = true;
  bool keep_audio = true;
  std::uint32_t settings_rev = 2;

  bool operator==(const Settings&) const = default;
};

inline constexpr const char* kSettingsFileName = "settings.json";
// A settings file is a few kilobytes; anything far larger was not written by us.
inline constexpr std::uintmax_t kMaxSettingsBytes = 1 << 20;

// What Load found on disk, for start-up and tests.
struct LoadedSettings {
  Settings settings;
  bool from_file = false;  // the file was read and valid
  bool migrated = false;   // an older revision was upgraded (and a rewrite attempted)
};

// Reads settings.json from `data_dir`; never fails (every problem gives the defaults) and migrates
// older revisions, rewriting the file in that case.
LoadedSettings load_settings(const std::filesystem::path& data_dir);

// The exact bytes Save writes.
std::string serialize_settings(const Settings& settings);

// Decodes a settings object as sent by the pages: absent keys take their defaults, unknown keys are
// skipped; a wrong type fails with a text.
Result<Settings> settings_from_json_text(const std::string& text);

// Writes the file whole, flushed to the disk before it replaces the previous one, in turn with
// every other write of the file. Changes nothing in memory: for start-up, where no record is shared
// yet.
Status write_settings_file(const std::filesystem::path& data_dir, const Settings& settings);

// The same decoding for a value that is already parsed (the `settings` argument of a command).
Result<Settings> settings_from_json(const json& value);

// The record as a JSON object, for the pages.
json settings_to_json(const Settings& settings);

// Applies `change` to a copy of the record, writes it, then swaps it in: the one way to change
// settings that others may be saving at the same time. On a write error returns the system's
// message and leaves `current` as it was.
Status update_settings(const std::filesystem::path& data_dir, Guarded<Settings>& current,
                       const std::function<void(Settings&)>& change);

// Save: writes the file, then swaps `next` into `current`; on a write error returns the system's
// message and leaves `current` as it was. Saves from several threads run one after another, so the
// file and the record always end up holding the same, last saved, settings.
Status save_settings(const std::filesystem::path& data_dir, Guarded<Settings>& current,
                     Settings next);

}  // namespace murmelo::store
