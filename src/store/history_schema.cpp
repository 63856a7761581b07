#include "store/history_schema.h"

#include <array>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace murmelo::store {
namespace {

// Run as one batch at every start; the IF NOT EXISTS clauses make it safe to repeat.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS history(id INTEGER PRIMARY KEY AUTOINCREMENT, created INTEGER NOT "
    "NULL, kind TEXT NOT NULL, text TEXT NOT NULL, seconds REAL NOT NULL DEFAULT 0);\n"
    "             CREATE INDEX IF NOT EXISTS history_created ON history(created);\n"
    "             CREATE TABLE IF NOT EXISTS dictionary(id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "phrase "
    "TEXT NOT NULL UNIQUE, replacement TEXT NOT NULL DEFAULT '', created INTEGER NOT NULL);\n"
    "             CREATE TABLE IF NOT EXISTS snippets(id INTEGER PRIMARY KEY AUTOINCREMENT, phrase "
    "TEXT NOT NULL UNIQUE, replacement TEXT NOT NULL, created INTEGER NOT NULL);\n"
    "             CREATE TABLE IF NOT EXISTS recovered(item TEXT PRIMARY KEY);";

struct AddedColumn {
  const char* name;
  const char* declaration;
};

// Columns that later revisions added to history, in the order they are tested for and added.
constexpr std::array<AddedColumn, 9> kAddedColumns{{
    {"raw", "TEXT NOT NULL DEFAULT ''"},
    {"app", "TEXT NOT NULL DEFAULT ''"},
    {"category", "TEXT NOT NULL DEFAULT ''"},
    {"fixes", "INTEGER NOT NULL DEFAULT 0"},
    {"summary", "TEXT NOT NULL DEFAULT ''"},
    {"liked", "INTEGER NOT NULL DEFAULT 0"},
    {"grp", "TEXT NOT NULL DEFAULT ''"},
    {"audio", "INTEGER NOT NULL DEFAULT 0"},
    {"failed", "INTEGER NOT NULL DEFAULT 0"},
}};

// The search index over the history text: trigrams, folded to one case, so that a search for any
// run of three or more characters can skip the rows that cannot contain it. It holds no copy of the
// text (it reads it from history) and the triggers keep it in step with every change of a row.
constexpr const char* kSearchIndex =
    "CREATE VIRTUAL TABLE history_search USING fts5(text, content='history', content_rowid='id', "
    "tokenize='trigram case_sensitive 0');\n"
    "CREATE TRIGGER history_search_insert AFTER INSERT ON history BEGIN "
    "INSERT INTO history_search(rowid,text) VALUES(new.id,new.text); END;\n"
    "CREATE TRIGGER history_search_delete AFTER DELETE ON history BEGIN "
    "INSERT INTO history_search(history_search,rowid,text) VALUES('delete',old.id,old.text); END;\n"
    "CREATE TRIGGER history_search_update AFTER UPDATE OF id,text ON history BEGIN "
    "INSERT INTO history_search(history_search,rowid,text) VALUES('delete',old.id,old.text); "
    "INSERT INTO history_search(rowid,text) VALUES(new.id,new.text); END;\n"
    // Files from before the index have rows already.
    "INSERT INTO history_search(history_search) VALUES('rebuild');";
constexpr const char* kHasSearchIndex =
    "SELECT 1 FROM sqlite_master WHERE type='table' AND name='history_search'";

constexpr const char* kExpiredAudio =
    "SELECT id FROM history WHERE audio=1 AND failed=0 AND created<?1";
constexpr const char* kSetAudio = "UPDATE history SET audio=?1 WHERE id=?2";

Result<std::set<std::string>> history_columns(Database& db) {
  Statement& stmt = *MURMELO_TRY(db.prepare("PRAGMA table_info(history)"));
  std::set<std::string> names;
  while (MURMELO_TRY(stmt.step())) {
    names.insert(stmt.column_text(1));  // cid, name, type, notnull, dflt_value, pk
  }
  return names;
}

// Made once, in one transaction, so a file never has the index without its triggers; later starts
// find it and change nothing.
Status prepare_search_index(Database& db) {
  Statement& stmt = *MURMELO_TRY(db.prepare(kHasSearchIndex));
  auto present = stmt.step();
  stmt.reset();
  if (MURMELO_TRY(std::move(present))) return {};
  MURMELO_TRY(db.exec("BEGIN IMMEDIATE"));
  Status made = db.exec(kSearchIndex);
  if (made.ok()) made = db.exec("COMMIT");
  if (!made.ok()) (void)db.exec("ROLLBACK");
  return made;
}

}  // namespace

std::filesystem::path recording_path(const std::filesystem::path& data_dir, std::int64_t id) {
  return data_dir / kRecordingsFolder / (std::to_string(id) + ".wav");
}

Status prepare_schema(Database& db) {
  MURMELO_TRY(db.exec(kSchema));
  const std::set<std::string> present = MURMELO_TRY(history_columns(db));
  for (const auto& column : kAddedColumns) {
    if (present.contains(column.name)) continue;
    const std::string alter =
        std::string("ALTER TABLE history ADD COLUMN ") + column.name + " " + column.declaration;
    MURMELO_TRY(db.exec(alter));
  }
  return prepare_search_index(db);
}

void expire_kept_audio(Database& db, const std::filesystem::path& data_dir, std::int64_t now_ms) {
  auto select = db.prepare(kExpiredAudio);
  if (!select.ok()) return;
  (*select)->bind(1, now_ms - kKeptAudioMaxAgeMs);
  // Collect first: the updates below must not run while the select is still stepping.
  std::vector<std::int64_t> ids;
  for (;;) {
    auto row = (*select)->step();
    if (!row.ok()) return;
    if (!*row) break;
    ids.push_back((*select)->column_int(0));
  }
  (*select)->reset();
  for (const std::int64_t id : ids) {
    std::error_code ignored;
    std::filesystem::remove(recording_path(data_dir, id), ignored);
    auto update = db.prepare(kSetAudio);
    if (!update.ok()) return;
    (void)(*update)->bind(1, 0).bind(2, id).run();
  }
}

}  // namespace murmelo::store
