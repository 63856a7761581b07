/*
 * Tests schema preparation and the audio retention pass against real database files in a temporary
 * folder. One group writes an older history layout and its row through one connection. It then
 * reopens the file and runs prepare_schema, checking the columns, the kept row and the added
 * tables, indexes and triggers. Other tests check that a current file is left alone on every
 * start, that a fresh file gets the whole schema, and that a non-database file fails with SQLite's
 * own text. The retention tests use the HistoryDb fixture's fake clock and WAV files to check
 * expire_kept_audio case by case.
 */
#include "store/history_schema.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "history_db.h"
#include "support/temp_dir.h"

namespace murmelo::testing {
namespace {

using store::Database;

std::vector<std::string> column_names(Database& db) {
  std::vector<std::string> names;
  auto stmt = db.prepare("PRAGMA table_info(history)");
  EXPECT_TRUE(stmt.ok());
  while (stmt.ok() && (*stmt)->step().value_or(false)) names.push_back((*stmt)->column_text(1));
  return names;
}

// Reads only the first column of the first row. No row or a step error gives an empty string, and
// a prepare error gives "error: " plus the reason, so a failing expectation shows that reason. The
// statement is reset because only one row is read.
std::string first_value(Database& db, const std::string& sql) {
  auto stmt = db.prepare(sql);
  if (!stmt.ok()) return "error: " + stmt.error();
  auto row = (*stmt)->step();
  std::string value = row.ok() && *row ? (*stmt)->column_text(0) : std::string();
  (*stmt)->reset();
  return value;
}

// Upgrades must yield exactly this sequence, so a new column can only be appended at the end.
const std::vector<std::string> kCurrentColumns = {
    "id",       "created", "kind",    "text",  "seconds", "raw",   "app",
    "category", "fixes",   "summary", "liked", "grp",     "audio", "failed"};

// Layouts written by earlier revisions; each gets the missing columns appended in the same order.
struct OldLayout {
  const char* name;
  const char* create;
  const char* insert;
};

// Each layout creates the history table as it once was and inserts one row, which the upgrade must
// keep. The second layout already has raw, app and category, so only fixes onward are missing.
const OldLayout kOldLayouts[] = {
    {"oldest five columns",
     "CREATE TABLE history(id INTEGER PRIMARY KEY AUTOINCREMENT, created INTEGER NOT NULL, kind "
     "TEXT "
     "NOT NULL, text TEXT NOT NULL, seconds REAL NOT NULL DEFAULT 0)",
     "INSERT INTO history(created,kind,text,seconds) "
     "VALUES(1600000000000,'dictation','Hello.',2.5)"},
    {"with raw, app and category",
     "CREATE TABLE history(id INTEGER PRIMARY KEY AUTOINCREMENT, created INTEGER NOT NULL, kind "
     "TEXT "
     "NOT NULL, text TEXT NOT NULL, seconds REAL NOT NULL DEFAULT 0, raw TEXT NOT NULL DEFAULT '', "
     "app TEXT NOT NULL DEFAULT '', category TEXT NOT NULL DEFAULT '')",
     "INSERT INTO history(created,kind,text,seconds,raw,app,category) "
     "VALUES(1600000000000,'dictation','Hello.',2.5,'hello','Mail','email')"},
};

class OldLayoutTest : public ::testing::TestWithParam<OldLayout> {};

// The old file is written inside its own block, so that connection is closed before the file is
// reopened as at start-up.
TEST_P(OldLayoutTest, UpgradeAppendsMissingColumnsInOrderAndKeepsRows) {
  TempDir dir;
  const auto file = dir / store::kDatabaseFileName;
  {
    auto db = Database::open(file);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->exec(GetParam().create).ok());
    ASSERT_TRUE(db->exec(GetParam().insert).ok());
  }
  auto db = Database::open(file);
  ASSERT_TRUE(db.ok());
  auto prepared = store::prepare_schema(*db);
  ASSERT_TRUE(prepared.ok()) << prepared.error();

  // Because || with NULL yields NULL in SQLite, the row check below also proves that the appended
  // columns hold their defaults rather than NULL.
  EXPECT_EQ(column_names(*db), kCurrentColumns);
  // The old row is intact and reads the declared defaults in the new columns.
  EXPECT_EQ(
      first_value(*db,
                  "SELECT id||'|'||created||'|'||kind||'|'||text||'|'||seconds||'|'||fixes||'|'||"
                  "summary||'|'||liked||'|'||grp||'|'||audio||'|'||failed FROM history"),
      "1|1600000000000|dictation|Hello.|2.5|0||0||0|0");
  // The tables, the indexes and the triggers that the old file lacked now exist.
  EXPECT_EQ(first_value(*db,
                        "SELECT group_concat(name, ',') FROM (SELECT name FROM sqlite_master "
                        "WHERE name NOT LIKE 'sqlite_%' ORDER BY name)"),
            "dictionary,history,history_created,history_search,history_search_config,"
            "history_search_data,history_search_delete,history_search_docsize,history_search_idx,"
            "history_search_insert,history_search_update,recovered,snippets");
  // And the new columns work with the program's statements.
  EXPECT_TRUE(db->exec("UPDATE history SET grp='Work', liked=1, audio=1, failed=0").ok());
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_'.
// For example, "with raw, app and category" becomes "with_raw__app_and_category".
INSTANTIATE_TEST_SUITE_P(Layouts, OldLayoutTest, ::testing::ValuesIn(kOldLayouts),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The first block creates the schema, adds a row and records schema_version. Two later starts must
// each leave that version, the columns and the row unchanged.
TEST(HistorySchemaTest, CurrentLayoutIsLeftUnchangedOnEveryStart) {
  TempDir dir;
  const auto file = dir / store::kDatabaseFileName;
  std::string version;
  {
    auto db = Database::open(file);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(store::prepare_schema(*db).ok());
    ASSERT_TRUE(
        db->exec("INSERT INTO history(created,kind,text) VALUES(5,'meeting','Notes')").ok());
    version = first_value(*db, "PRAGMA schema_version");
  }
  // A second pass shows that a start after an unchanged start still changes nothing.
  for (int start = 0; start < 2; ++start) {
    auto db = Database::open(file);
    ASSERT_TRUE(db.ok());
    auto prepared = store::prepare_schema(*db);
    ASSERT_TRUE(prepared.ok()) << prepared.error();
    // Any schema change, even a no-op ALTER, would bump the schema version.
    EXPECT_EQ(first_value(*db, "PRAGMA schema_version"), version);
    EXPECT_EQ(column_names(*db), kCurrentColumns);
    // count(*) and text are concatenated, so "1Notes" means exactly one row whose text is intact.
    EXPECT_EQ(first_value(*db, "SELECT count(*)||text FROM history"), "1Notes");
  }
}

TEST(HistorySchemaTest, FreshFileGetsTheWholeSchema) {
  TempDir dir;
  auto db = Database::open(dir / store::kDatabaseFileName);
  ASSERT_TRUE(db.ok());
  ASSERT_TRUE(store::prepare_schema(*db).ok());
  EXPECT_EQ(column_names(*db), kCurrentColumns);
  EXPECT_EQ(first_value(*db, "SELECT sql FROM sqlite_master WHERE name='history_created'"),
            "CREATE INDEX history_created ON history(created)");
}

// 4096 bytes of 'x' do not form a database, yet open still succeeds, as asserted. The failure
// shows up in prepare_schema, with SQLite's message passed through unchanged.
TEST(HistorySchemaTest, UnusableFileFailsWithTheDatabaseText) {
  TempDir dir;
  write_file(dir / store::kDatabaseFileName, std::string(4096, 'x'));
  auto db = Database::open(dir / store::kDatabaseFileName);
  ASSERT_TRUE(db.ok());
  auto prepared = store::prepare_schema(*db);
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error(), "file is not a database");
}

// Retention of kept audio: everything in one database, one pass, as at start-up.
constexpr std::int64_t kDayMs = 86'400'000;
// 30 × 86,400,000 = 2,592,000,000 ms. This is computed in int64 because kDayMs is int64; in a
// 32-bit int it would overflow.
constexpr std::int64_t kThirtyDaysMs = 30 * kDayMs;

// age_ms is how long before now the row was created. audio and failed are the stored flags, and
// wav_on_disk says whether a recording file is made. keeps_flag and keeps_file are the expected
// results after the pass.
struct RetentionCase {
  const char* name;
  std::int64_t age_ms;
  bool audio;
  bool failed;
  bool wav_on_disk;
  bool keeps_flag;
  bool keeps_file;
};

// The cut is strictly older than 30 days: exactly 30 days keeps the audio, while one more
// millisecond expires it. Failed rows keep their audio at any age. A missing WAV still clears the
// flag, and a row with audio=0 keeps its file, because the pass only acts on flagged rows.
const RetentionCase kRetentionCases[] = {
    {"one ms short of 30 days", kThirtyDaysMs - 1, true, false, true, true, true},
    {"exactly 30 days", kThirtyDaysMs, true, false, true, true, true},
    {"30 days and one ms", kThirtyDaysMs + 1, true, false, true, false, false},
    {"31 days", 31 * kDayMs, true, false, true, false, false},
    {"failed, 31 days", 31 * kDayMs, true, true, true, true, true},
    {"failed, two years", 730 * kDayMs, true, true, true, true, true},
    {"old, WAV already missing", 40 * kDayMs, true, false, false, false, false},
    {"old, no audio flag", 40 * kDayMs, false, false, true, false, true},
};

class RetentionTest : public HistoryDb {};

TEST_F(RetentionTest, ExpiresAudioOfSuccessfulRowsOlderThanThirtyDays) {
  const std::int64_t now = clock.now_ms();
  std::vector<std::int64_t> ids;
  for (const auto& c : kRetentionCases) {
    exec("INSERT INTO history(created,kind,text,audio,failed) VALUES(" +
         std::to_string(now - c.age_ms) + ",'dictation','" + c.name + "'," + (c.audio ? "1" : "0") +
         "," + (c.failed ? "1" : "0") + ")");
    // Rows are inserted one at a time, so max(id) right after an insert is that row's id.
    ids.push_back(std::stoll(scalar("SELECT max(id) FROM history")));
    if (c.wav_on_disk) make_wav(ids.back());
  }

  db.with([&](store::Database& d) { store::expire_kept_audio(d, dir.path(), now); });

  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto& c = kRetentionCases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scalar("SELECT audio FROM history WHERE id=" + std::to_string(ids[i])),
              c.keeps_flag ? "1" : "0");
    EXPECT_EQ(std::filesystem::exists(store::recording_path(dir.path(), ids[i])), c.keeps_file);
  }
  EXPECT_EQ(row_count(), static_cast<std::int64_t>(ids.size()));  // rows themselves stay
}

// A non-empty folder at the recording path makes removal fail. The flag must still go to 0, so the
// row no longer claims a recording.
TEST_F(RetentionTest, ClearsTheFlagEvenWhenTheFileCannotBeRemoved) {
  const std::int64_t now = clock.now_ms();
  exec("INSERT INTO history(created,kind,text,audio) VALUES(" + std::to_string(now - 40 * kDayMs) +
       ",'dictation','x',1)");
  // A non-empty folder where the WAV should be: removing it fails.
  std::filesystem::create_directories(store::recording_path(dir.path(), 1) / "inside");

  db.with([&](store::Database& d) { store::expire_kept_audio(d, dir.path(), now); });

  EXPECT_EQ(scalar("SELECT audio FROM history"), "0");
}

// On an empty file the pass ends without creating anything: sqlite_master stays at zero entries
// and no error is raised.
TEST(RetentionErrorsTest, WithoutAHistoryTableThePassJustEnds) {
  TempDir dir;
  auto db = Database::open(dir / store::kDatabaseFileName);
  ASSERT_TRUE(db.ok());
  store::expire_kept_audio(*db, dir.path(), 1'700'000'000'000);
  EXPECT_EQ(first_value(*db, "SELECT count(*) FROM sqlite_master"), "0");
}

}  // namespace
}  // namespace murmelo::testing
