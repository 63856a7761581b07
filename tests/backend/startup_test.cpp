/*
 * Tests open_app_state, which finds the data folder and creates it with owner-only rights. The
 * folder is either the system data root joined with the app id, or an override path used as the
 * folder itself. Opening also creates or opens history.sqlite with the full schema, loads and
 * migrates the settings, and expires old kept audio. Each test runs on a fresh temporary folder
 * with FakeSystemPaths and FakeClock, so paths and the current time are fixed. report_fatal turns
 * a startup error into a single line on an output stream.
 */
#include "backend/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "fakes/fake_system_paths.h"
#include "store/history_schema.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace murmelo {
namespace {

using testing::FakeClock;
using testing::FakeSystemPaths;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Runs the query under the database's guard and returns the first column of the first row. It
// returns -1 if the statement fails to prepare, the step fails or no row comes back, so a missing
// table or column shows as -1, never as 0.
std::int64_t count_rows(backend::AppState& state, const std::string& sql) {
  return state.db.with([&](store::Database& db) -> std::int64_t {
    auto stmt = db.prepare(sql);
    if (!stmt.ok()) return -1;
    auto row = (*stmt)->step();
    if (!row.ok() || !*row) return -1;
    const auto n = (*stmt)->column_int(0);
    (*stmt)->reset();
    return n;
  });
}

TEST(Startup, FirstStartCreatesFolderAndDatabaseButNoSettingsFile) {
  TempDir root;
  FakeSystemPaths paths;
  // The share folder does not exist yet, so opening must create it and any missing parents.
  paths.data_root = root / "share";  // missing parents are created too
  FakeClock clock;

  auto state = backend::open_app_state(paths, clock);
  ASSERT_TRUE(state.ok()) << state.error();
  // The data folder is the data root joined with the app id.
  const auto expected_dir = root / "share" / "app.murmelo.Murmelo";
  EXPECT_EQ((*state)->data_dir, expected_dir);
  EXPECT_TRUE(std::filesystem::is_directory(expected_dir));
  EXPECT_TRUE(std::filesystem::is_regular_file(expected_dir / "history.sqlite"));
  // Default settings are kept in memory only, and no settings file is written for them.
  EXPECT_FALSE(std::filesystem::exists(expected_dir / "settings.json"));
  EXPECT_EQ((*state)->settings.copy(), store::Settings{});
  EXPECT_FALSE((*state)->recording.copy().has_value());
  EXPECT_EQ((*state)->mic_test.copy(), nullptr);
  EXPECT_FALSE((*state)->recovering.load());
  // The full schema is in place: every table and the newest history column.
  EXPECT_EQ(count_rows(**state, "SELECT count(*) FROM history WHERE failed=0"), 0);
  EXPECT_EQ(count_rows(**state, "SELECT count(*) FROM dictionary"), 0);
  EXPECT_EQ(count_rows(**state, "SELECT count(*) FROM snippets"), 0);

  // A second start on the same folder opens what is there.
  state->reset();
  // Opening a second time on the folder left by the first start must succeed and still write no
  // settings file.
  auto again = backend::open_app_state(paths, clock);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(std::filesystem::exists(expected_dir / "settings.json"));
}

// POSIX rights; on Windows the files adapter's own test reads back the access lists it sets.
#if !defined(_WIN32)
TEST(Startup, TheDataFolderAndTheDatabaseArePrivate) {
  TempDir root;
  FakeSystemPaths paths;
  paths.data_root = root / "share";
  FakeClock clock;
  auto state = backend::open_app_state(paths, clock);
  ASSERT_TRUE(state.ok()) << state.error();
  using std::filesystem::perms;
  const auto rights = [](const std::filesystem::path& path) {
    return std::filesystem::status(path).permissions() & perms::all;
  };
  const auto data_dir = (*state)->data_dir;
  // The share folder created on the way gets rights 0700, the same as the data folder, and the
  // database gets 0600.
  EXPECT_EQ(rights(root / "share"), perms::owner_all) << "created by the program, so private too";
  EXPECT_EQ(rights(data_dir), perms::owner_all);
  EXPECT_EQ(rights(data_dir / "history.sqlite"), perms::owner_read | perms::owner_write);

  // A data folder open to everyone, as an earlier version or the user left it, becomes private.
  TempDir earlier;
  std::filesystem::create_directory(earlier / "data");
  // The folder starts at 0755, readable by group and others. Opening it as the override narrows it
  // to 0700.
  std::filesystem::permissions(earlier / "data", perms::owner_all | perms::group_read |
                                                     perms::group_exec | perms::others_read |
                                                     perms::others_exec);
  auto reopened = backend::open_app_state(paths, clock, earlier / "data");
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  EXPECT_EQ(rights(earlier / "data"), perms::owner_all);
}
#endif

TEST(Startup, OverrideIsTheDataFolderItself) {
  TempDir root;
  // The default FakeSystemPaths has an empty data root.
  FakeSystemPaths paths;  // no data root: the override must not need one
  FakeClock clock;
  auto state = backend::open_app_state(paths, clock, root / "mine");
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_EQ((*state)->data_dir, root / "mine");
  EXPECT_TRUE(std::filesystem::exists(root / "mine" / "history.sqlite"));
}

TEST(Startup, SettingsAreLoadedAndMigratedAndAFaultyFileIsNotFatal) {
  TempDir root;
  FakeSystemPaths paths;
  FakeClock clock;
  // An older settings revision is migrated. The result equals the defaults with only the theme
  // changed, and the file is rewritten in the current serialized form.
  write_file(root / "settings.json",
             R"({"shortcut": "CommandOrControl+Shift+Space", "theme": "dark", "settings_rev": 1})");
  auto state = backend::open_app_state(paths, clock, root.path());
  ASSERT_TRUE(state.ok()) << state.error();
  store::Settings expected;
  expected.theme = "dark";
  EXPECT_EQ((*state)->settings.copy(), expected);
  EXPECT_EQ(read_file(root / "settings.json"), store::serialize_settings(expected));

  TempDir other;
  // A truncated JSON file gives default settings, startup still succeeds, and the broken file is
  // left exactly as it was.
  write_file(other / "settings.json", "{\"theme\": ");
  auto defaults = backend::open_app_state(paths, clock, other.path());
  ASSERT_TRUE(defaults.ok()) << defaults.error();
  EXPECT_EQ((*defaults)->settings.copy(), store::Settings{});
  EXPECT_EQ(read_file(other / "settings.json"), "{\"theme\": ");
}

TEST(Startup, OldKeptAudioIsExpiredOnTheWay) {
  TempDir root;
  FakeSystemPaths paths;
  FakeClock clock;
  // One day in milliseconds, so the rows below are 31 days and 1 day older than the fake clock's
  // current time.
  constexpr std::int64_t kDay = 86'400'000;
  {
    // The database is built before startup, with the schema and two rows that both keep audio.
    // Each row has a matching file under recordings named after its id.
    auto db = store::Database::open(root / "history.sqlite");
    ASSERT_TRUE(db.ok()) << db.error();
    ASSERT_TRUE(store::prepare_schema(*db).ok());
    const std::string insert =
        "INSERT INTO history(id, created, kind, text, audio, failed) VALUES "
        "(1, " +
        std::to_string(clock.now_ms() - 31 * kDay) + ", 'dictation', 'old', 1, 0), (2, " +
        std::to_string(clock.now_ms() - kDay) + ", 'dictation', 'new', 1, 0)";
    ASSERT_TRUE(db->exec(insert).ok());
  }
  std::filesystem::create_directories(root / "recordings");
  write_file(root / "recordings" / "1.wav", "RIFF");
  write_file(root / "recordings" / "2.wav", "RIFF");

  // Opening expires the 31-day-old recording: its file is deleted and its audio flag cleared. The
  // recording from one day ago stays.
  auto state = backend::open_app_state(paths, clock, root.path());
  ASSERT_TRUE(state.ok()) << state.error();
  EXPECT_FALSE(std::filesystem::exists(root / "recordings" / "1.wav"));
  EXPECT_TRUE(std::filesystem::exists(root / "recordings" / "2.wav"));
  EXPECT_EQ(count_rows(**state, "SELECT audio FROM history WHERE id=1"), 0);
  EXPECT_EQ(count_rows(**state, "SELECT audio FROM history WHERE id=2"), 1);
}

TEST(Startup, FatalStagesSayWhatFailed) {
  TempDir root;
  write_file(root / "plain-file", "x");
  std::filesystem::create_directories(root / "db-is-a-folder" / "history.sqlite");
  struct Case {
    const char* what;
    // An empty data root means the system data folder could not be found. The override, when
    // given, replaces the data root altogether.
    std::filesystem::path data_root;                    // empty: unresolved
    std::optional<std::filesystem::path> override_dir;  // instead of the data root
    const char* message;
  } cases[] = {
      {"no data root", {}, std::nullopt, "cannot find the user's data folder"},
      {"data root under a regular file", root / "plain-file" / "share", std::nullopt,
       "cannot create the data folder"},
      {"data folder under a regular file",
       {},
       root / "plain-file" / "data",
       "cannot create the data folder"},
      {"data folder is a regular file", {}, root / "plain-file", "cannot create the data folder"},
      {"database is a folder", {}, root / "db-is-a-folder", "history.sqlite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystemPaths paths;
    paths.data_root = c.data_root;
    FakeClock clock;
    // Each failing stage must name itself in the error text. A database path that is a folder must
    // produce an error mentioning history.sqlite.
    auto state = backend::open_app_state(paths, clock, c.override_dir);
    ASSERT_FALSE(state.ok());
    EXPECT_NE(state.error().find(c.message), std::string::npos) << state.error();
  }
}

TEST(Startup, FatalErrorIsReportedOnStandardError) {
  std::ostringstream err;
  // A fatal error gives a nonzero return and one line on the stream, the message with a fixed
  // prefix.
  EXPECT_NE(backend::report_fatal("cannot open history.sqlite: disk I/O error", err), 0);
  EXPECT_EQ(err.str(), "error while running Murmelo: cannot open history.sqlite: disk I/O error\n");
}

}  // namespace
}  // namespace murmelo
