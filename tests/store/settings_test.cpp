/*
 * Tests the settings store. serialize_settings writes a Settings record as JSON in one fixed
 * layout. load_settings reads settings.json from a data folder into a record whose absent keys
 * keep their defaults, with from_file and migrated flags. save_settings writes the file and
 * updates a Guarded<Settings> only when the write succeeds. Any invalid, oversized or non-regular
 * file makes loading fall back to the defaults and leaves the file as it is, while files below
 * revision 2 are migrated and rewritten; settings_from_json and settings_to_json apply the same
 * mapping to command arguments.
 */
#include "store/settings.h"

#include <gtest/gtest.h>

#include <barrier>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace murmelo {
namespace {

using store::Settings;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The exact bytes for Settings{}: two-space indent, one member per line, list items on lines of
// their own, an empty list as [], style keys in ascending order and no newline after the closing
// brace. A settings_rev of 2 is the revision that migration moves older files to.
constexpr const char* kDefaultsFile = R"({
  "shortcut": "CapsLock",
  "transform_shortcut": "CommandOrControl+Alt+Space",
  "hold_to_talk": true,
  "languages": [
    "bg",
    "en"
  ],
  "save_history": true,
  "meeting_system_audio": true,
  "ui_language": "",
  "polish": true,
  "theme": "light",
  "styles": {
    "ai": "casual",
    "documents": "formal",
    "email": "formal",
    "other": "casual",
    "personal": "very-casual",
    "work": "casual"
  },
  "cleanup": "medium",
  "translate_to": "",
  "mic": "",
  "sounds": true,
  "launch_at_login": true,
  "close_to_tray": true,
  "tray_hint_shown": false,
  "home_tip_dismissed": false,
  "onboarded": false,
  "paste_last_shortcut": "CommandOrControl+Alt+V",
  "translate_shortcut": "CommandOrControl+Alt+T",
  "translate_recent": [],
  "terms_accepted": "",
  "mute_while_dictating": true,
  "keep_audio": true,
  "settings_rev": 2
})";

TEST(SettingsFile, DefaultsAreWrittenByteForByte) {
  // Both the text in memory and the file on disk must match byte for byte, so any change to a
  // default or to the layout fails here.
  EXPECT_EQ(store::serialize_settings(Settings{}), kDefaultsFile);

  TempDir dir;
  ASSERT_TRUE(store::write_settings_file(dir.path(), Settings{}).ok());
  EXPECT_EQ(read_file(dir / "settings.json"), kDefaultsFile);
}

TEST(SettingsFile, TextIsWrittenAsUtf8AndOnlyControlCharactersAreEscaped) {
  Settings s;
  // Only the quote and the backslash are escaped; non-ASCII, the four-byte character, the slash
  // and 0x7f, which lies above the escaped control range, pass through raw.
  s.mic = "Mikrofon \"USB\" \\ Ж\u00e9 \U0001F3A4 a/b \x7f";
  s.terms_accepted = std::string("\x01\x08\x09\x0a\x0c\x0d\x1f", 7);
  s.languages = {};
  s.translate_recent = {"de"};
  // Given out of byte order, so the written order must come from sorting.
  s.styles = {{"\u00e9crit", "formal"}, {"Zeta", "casual"}, {"alpha", "excited"}};
  // The largest 32-bit value must be written in full, with no exponent.
  s.settings_rev = 4294967295u;
  const std::string out = store::serialize_settings(s);

  EXPECT_NE(out.find(R"("mic": "Mikrofon \"USB\" \\ Ж)"
                     "\u00e9 \U0001F3A4 a/b \x7f\",\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(R"("terms_accepted": "\u0001\b\t\n\f\r\u001f",)"), std::string::npos) << out;
  EXPECT_NE(out.find("  \"languages\": [],\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  \"translate_recent\": [\n    \"de\"\n  ],\n"), std::string::npos) << out;
  // Keys ascend by their bytes: upper case before lower case before non-ASCII.
  EXPECT_NE(out.find("  \"styles\": {\n    \"Zeta\": \"casual\",\n    \"alpha\": \"excited\",\n"
                     "    \"\u00e9crit\": \"formal\"\n  },\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(out.ends_with("\n  \"settings_rev\": 4294967295\n}")) << out;

  // The written text parses back to an equal record, escapes included.
  auto back = store::settings_from_json_text(out);
  ASSERT_TRUE(back.ok()) << back.error();
  EXPECT_EQ(*back, s);
}

TEST(SettingsFile, BrokenUtf8InMemoryStillGivesAReadableFile) {
  Settings s;
  s.mic = "card \xff\xfe end";
  const std::string out = store::serialize_settings(s);
  // Each invalid byte becomes one U+FFFD, so the file is valid UTF-8 and parses, though the value
  // read back differs from the one in memory.
  EXPECT_NE(out.find("\"mic\": \"card \uFFFD\uFFFD end\""), std::string::npos) << out;
  EXPECT_TRUE(store::settings_from_json_text(out).ok());
}

// Files that are not a valid settings object: the defaults are used and the file stays as it is.
TEST(SettingsLoad, InvalidFilesGiveDefaultsAndStayOnDisk) {
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"only white space", " \n\t "},
      {"invalid JSON", "{\"theme\": \"dark\""},
      {"trailing text", "{\"theme\": \"dark\"} x"},
      {"a second value", "{\"theme\": \"dark\"}{}"},
      {"trailing comma", "{\"theme\": \"dark\",}"},
      {"comment", "// mine\n{\"theme\": \"dark\"}"},
      {"byte order mark", "\xEF\xBB\xBF{\"theme\": \"dark\"}"},
      {"bytes after a NUL", std::string("{}\0\xEF}", 5)},
      {"not UTF-8", "{\"theme\": \"dark\xff\"}"},
      {"not an object", "[\"dark\"]"},
      {"null", "null"},
      {"duplicate key", "{\"theme\": \"dark\", \"theme\": \"dark\"}"},
      {"duplicate key with other values",
       "{\"sounds\": true, \"polish\": false, \"sounds\": false}"},
      {"duplicate unknown key", "{\"theme\": \"dark\", \"x\": 1, \"x\": 1}"},
      {"duplicate style", "{\"styles\": {\"work\": \"formal\", \"work\": \"casual\"}}"},
      {"string for a boolean", "{\"sounds\": \"true\"}"},
      {"number for a boolean", "{\"sounds\": 1}"},
      {"null for a string", "{\"mic\": null}"},
      {"number for a string", "{\"theme\": 1}"},
      {"string for a list", "{\"languages\": \"en\"}"},
      {"number in a list", "{\"languages\": [\"en\", 1]}"},
      {"list for the styles", "{\"styles\": [\"work\"]}"},
      {"number as a style", "{\"styles\": {\"work\": 1}}"},
      {"negative revision", "{\"settings_rev\": -1}"},
      {"negative zero revision", "{\"settings_rev\": -0}"},
      {"fractional revision", "{\"settings_rev\": 1.5}"},
      {"revision with a fraction part", "{\"settings_rev\": 2.0}"},
      {"revision with an exponent", "{\"settings_rev\": 1e0}"},
      {"revision above 32 bits", "{\"settings_rev\": 4294967296}"},
      {"revision above 64 bits", "{\"settings_rev\": 18446744073709551616}"},
      {"revision as text", "{\"settings_rev\": \"2\"}"},
  };
  // Every case gets its own TempDir, so no case can see another's file. For each, the defaults are
  // used, neither flag is set, and the file stays byte for byte as written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "settings.json", c.text);
    const auto loaded = store::load_settings(dir.path());
    EXPECT_EQ(loaded.settings, Settings{});
    EXPECT_FALSE(loaded.from_file);
    EXPECT_FALSE(loaded.migrated);
    EXPECT_EQ(read_file(dir / "settings.json"), c.text);
  }
}

// With no file, loading writes none: the defaults are not saved just by starting.
TEST(SettingsLoad, MissingOrUnreadableFileGivesDefaultsAndWritesNothing) {
  TempDir dir;
  auto loaded = store::load_settings(dir.path());
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_FALSE(loaded.from_file);
  EXPECT_FALSE(std::filesystem::exists(dir / "settings.json"));

  // A folder in the file's place cannot be read as a file, so the defaults are used.
  std::filesystem::create_directory(dir / "settings.json");
  loaded = store::load_settings(dir.path());
  EXPECT_EQ(loaded.settings, Settings{});
  EXPECT_FALSE(loaded.from_file);
}

// Valid files without an old revision: read as they are, absent keys take their defaults, and the
// file is not rewritten.
TEST(SettingsLoad, OnlyARegularFileOfSensibleSizeIsRead) {
  // A pipe nobody writes to would block the reader for ever; /dev/zero never ends.
  const std::string valid = R"({"theme": "dark"})";
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
  } cases[] = {
#if !defined(_WIN32)
    {"a pipe",
     [](const auto& file) { ASSERT_EQ(std::system(("mkfifo " + file.string()).c_str()), 0); }},
    {"/dev/zero", [](const auto& file) { std::filesystem::create_symlink("/dev/zero", file); }},
#endif
    {"over a megabyte",
     [&](const auto& file) {
       // A valid object followed by exactly kMaxSettingsBytes spaces is over the limit by the
       // object's length, so it is refused on size alone.
       write_file(file, valid + std::string(store::kMaxSettingsBytes, ' '));
     }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir / "settings.json");
    const store::LoadedSettings loaded = store::load_settings(dir.path());
    EXPECT_FALSE(loaded.from_file);
    EXPECT_EQ(loaded.settings, Settings{});
    // The next save replaces whatever was there instead of writing into it.
    Guarded<Settings> current;
    Settings next;
    next.theme = "dark";
    // Saving over a pipe or a symlink must replace the entry itself. symlink_status looks at the
    // entry and not its target, so a symlink left in place would fail the check.
    ASSERT_TRUE(store::save_settings(dir.path(), current, next).ok());
    EXPECT_TRUE(
        std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "settings.json")));
    EXPECT_EQ(store::load_settings(dir.path()).settings.theme, "dark");
  }
  TempDir dir;
  // 1000 spaces keep the file well under the limit, and white space around the object is valid
  // JSON.
  write_file(dir / "settings.json", valid + std::string(1000, ' '));
  EXPECT_TRUE(store::load_settings(dir.path()).from_file) << "white space is no reason to refuse";
}

TEST(SettingsLoad, ValidFilesAreReadAsTheyAre) {
  struct Case {
    const char* what;
    std::string text;
    Settings expected;
  };
  // Starts from the defaults and applies one change, so each expected record names only its
  // differences.
  auto with = [](auto change) {
    Settings s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"only the theme", R"({"theme": "dark"})", with([](Settings& s) { s.theme = "dark"; })},
      {"white space around", " \r\n\t{\"theme\":\"dark\"}\n\n ",
       with([](Settings& s) { s.theme = "dark"; })},
      {"empty object", "{}", Settings{}},
      {"unknown keys", R"({"future": {"a": [1, 2]}, "mic": "USB", "old_flag": true})",
       with([](Settings& s) { s.mic = "USB"; })},
      {"empty languages", R"({"languages": []})", with([](Settings& s) { s.languages = {}; })},
      {"some styles only", R"({"styles": {"work": "formal", "email": "excited"}})",
       with([](Settings& s) {
         // The styles in the file replace all six defaults rather than merging with them.
         s.styles = {{"email", "excited"}, {"work", "formal"}};
       })},
      {"no styles", R"({"styles": {}})", with([](Settings& s) { s.styles = {}; })},
      {"values are not checked", R"({"theme": "", "cleanup": "extreme", "languages": ["EN!"]})",
       with([](Settings& s) {
         s.theme = "";
         s.cleanup = "extreme";
         s.languages = {"EN!"};
       })},
      {"escapes and non-ASCII",
       R"({"mic": "Jabra \u00e9\ud83c\udfa4 \"x\"", "ui_language": "bg", "translate_recent": ["de", "fr"]})",
       with([](Settings& s) {
         // The escaped surrogate pair in the file decodes to this single four-byte character.
         s.mic = "Jabra \u00e9\U0001F3A4 \"x\"";
         s.ui_language = "bg";
         s.translate_recent = {"de", "fr"};
       })},
      {"highest revision", R"({"settings_rev": 4294967295})",
       with([](Settings& s) { s.settings_rev = 4294967295u; })},
      {"the defaults as written", kDefaultsFile, Settings{}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "settings.json", c.text);
    const auto loaded = store::load_settings(dir.path());
    EXPECT_EQ(loaded.settings, c.expected);
    EXPECT_TRUE(loaded.from_file);
    EXPECT_FALSE(loaded.migrated);
    // A valid file at the current revision is not rewritten, so unknown keys and the exact layout
    // survive loading.
    EXPECT_EQ(read_file(dir / "settings.json"), c.text);
  }
}

// Below revision 2 the file moves to revision 2. The shortcut becomes CapsLock only when it is
// exactly "CommandOrControl+Shift+Space" or absent (absent takes the default); the comparison is
// case sensitive, and an empty shortcut is kept.
TEST(SettingsLoad, OlderRevisionsAreMigratedAndRewritten) {
  struct Case {
    const char* what;
    std::string text;
    std::string shortcut;
  } cases[] = {
      {"revision 1 with the old shortcut",
       R"({"shortcut": "CommandOrControl+Shift+Space", "settings_rev": 1})", "CapsLock"},
      {"revision 1 with another shortcut", R"({"shortcut": "Alt+F9", "settings_rev": 1})",
       "Alt+F9"},
      {"revision 1 without a shortcut", R"({"settings_rev": 1})", "CapsLock"},
      {"revision 0 without a shortcut", R"({"theme": "dark", "settings_rev": 0})", "CapsLock"},
      {"revision 0 with the old shortcut",
       R"({"settings_rev": 0, "shortcut": "CommandOrControl+Shift+Space"})", "CapsLock"},
      {"revision 1 with an empty shortcut", R"({"shortcut": "", "settings_rev": 1})", ""},
      {"a near miss of the old shortcut",
       R"({"shortcut": "commandorcontrol+shift+space", "settings_rev": 1})",
       "commandorcontrol+shift+space"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir / "settings.json", c.text);
    const auto loaded = store::load_settings(dir.path());
    EXPECT_TRUE(loaded.migrated);
    EXPECT_EQ(loaded.settings.shortcut, c.shortcut);
    EXPECT_EQ(loaded.settings.settings_rev, 2u);
    // The rewritten file is exactly the serialized migrated record, in the default layout.
    EXPECT_EQ(read_file(dir / "settings.json"), store::serialize_settings(loaded.settings));
    // Migrated once: the next start finds revision 2 and leaves the file alone.
    const auto again = store::load_settings(dir.path());
    EXPECT_FALSE(again.migrated);
    EXPECT_EQ(again.settings, loaded.settings);
  }
}

TEST(SettingsSave, UnknownKeysAreGoneAfterTheNextSave) {
  TempDir dir;
  write_file(dir / "settings.json", R"({"theme": "dark", "future_option": [1, 2, 3]})");
  Guarded<Settings> current(store::load_settings(dir.path()).settings);
  Settings next = current.copy();
  next.sounds = false;
  // The save writes only from the record, so keys that were just ignored on load are dropped from
  // the file.
  ASSERT_TRUE(store::save_settings(dir.path(), current, next).ok());

  const std::string written = read_file(dir / "settings.json");
  EXPECT_EQ(written.find("future_option"), std::string::npos);
  EXPECT_EQ(written, store::serialize_settings(next));
  // After a successful write, memory holds the new record.
  EXPECT_EQ(current.copy(), next);
  EXPECT_EQ(store::load_settings(dir.path()).settings, next);
}

TEST(SettingsSave, FailedWriteLeavesMemoryUnchanged) {
  TempDir dir;
  // Tests may run as root, who may write anywhere; a folder in the file's place fails for everyone.
  std::filesystem::create_directory(dir / "settings.json");
  Settings before;
  before.theme = "dark";
  Guarded<Settings> current(before);
  Settings next = before;
  next.theme = "light";
  next.onboarded = true;

  const auto saved = store::save_settings(dir.path(), current, next);
  ASSERT_FALSE(saved.ok());
  // The expected texts are the messages for a path that is a folder and for a missing folder; on
  // either failure the guarded record keeps its old value.
  EXPECT_EQ(saved.error(), "Is a directory");
  EXPECT_EQ(current.copy(), before);

  // A missing data folder fails the same way.
  const auto missing = store::save_settings(dir / "gone", current, next);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "No such file or directory");
  EXPECT_EQ(current.copy(), before);
}

TEST(SettingsSave, ConcurrentSavesLeaveFileAndMemoryEqual) {
  TempDir dir;
  Guarded<Settings> current;
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  // Five parties: the four savers and the main thread. All four saves start together, and the main
  // thread reads only after all have returned.
  std::barrier round_start(kThreads + 1);
  std::barrier round_end(kThreads + 1);
  std::vector<std::jthread> savers;
  for (int t = 0; t < kThreads; ++t) {
    savers.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        Settings next;
        // Lengths differ so that interleaved writes would leave one writer's tail behind another's.
        next.mic = std::string(static_cast<std::size_t>(1 + (t * 7919 + round * 104729) % 20000),
                               static_cast<char>('a' + t));
        // Carries the round number, so records from different rounds never compare equal.
        next.translate_recent = {std::to_string(round)};
        round_start.arrive_and_wait();
        EXPECT_TRUE(store::save_settings(dir.path(), current, next).ok());
        round_end.arrive_and_wait();
      }
    });
  }
  for (int round = 0; round < kRounds; ++round) {
    round_start.arrive_and_wait();
    round_end.arrive_and_wait();
    const std::string file = read_file(dir / "settings.json");
    const auto parsed = store::settings_from_json_text(file);
    // No ASSERT here: the savers wait at the barrier for every round.
    if (!parsed.ok()) {
      ADD_FAILURE() << "round " << round << ": " << parsed.error();
      continue;
    }
    // The file must parse and equal memory, so the same saver must be the last one both to write
    // the file and to update the record.
    EXPECT_EQ(*parsed, current.copy()) << "round " << round;
  }
}

TEST(SettingsDecode, CommandArgumentsTakeDefaultsForAbsentKeys) {
  json sent = {{"theme", "dark"}, {"languages", json::array({"de"})}, {"unknown", 1}};
  // Unknown keys are ignored and absent keys take their defaults, as when loading a file.
  auto decoded = store::settings_from_json(sent);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  Settings expected;
  expected.theme = "dark";
  expected.languages = {"de"};
  EXPECT_EQ(*decoded, expected);

  auto wrong = store::settings_from_json(json{{"hold_to_talk", "yes"}});
  ASSERT_FALSE(wrong.ok());
  // A wrong type fails, and the error names the key; a non-object fails as well.
  EXPECT_NE(wrong.error().find("hold_to_talk"), std::string::npos) << wrong.error();
  EXPECT_FALSE(store::settings_from_json(json::array()).ok());

  // What the pages receive decodes back to the same record.
  Settings custom;
  custom.styles = {{"work", "formal"}};
  custom.translate_recent = {"fr", "de"};
  custom.settings_rev = 7;
  // settings_to_json gives what the pages receive, and decoding it must give back an equal record,
  // styles, lists and revision included.
  auto round_trip = store::settings_from_json(store::settings_to_json(custom));
  ASSERT_TRUE(round_trip.ok()) << round_trip.error();
  EXPECT_EQ(*round_trip, custom);
}

}  // namespace
}  // namespace murmelo
