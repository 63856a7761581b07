/*
 * Validates, lists, stores and deletes rows of the dictionary and snippets tables, and converts
 * them to and from the JSON the pages exchange. A kind string picks one of two fixed sets of SQL
 * statements through entry_table and statements. Each database step runs inside
 * Guarded<Database>::with, so a statement cached on the shared connection is prepared, bound and
 * stepped under one lock. read_entries is the common reader: entries turns its rows into a JSON
 * array, while list_entries turns any failure into an empty list.
 */
#include "store/entries.h"

#include "base/text.h"

namespace murmelo::store {
namespace {

// The statements of one table. The table name is part of fixed text chosen by EntryTable, so
// nothing the caller sends can reach the SQL.
struct EntryStatements {
  const char* list;
  const char* insert;
  const char* update;
  const char* remove;
};

constexpr EntryStatements kDictionaryStatements{
    "SELECT id,phrase,replacement FROM dictionary ORDER BY created DESC",
    "INSERT OR REPLACE INTO dictionary(phrase,replacement,created) VALUES(?1,?2,?3)",
    "UPDATE dictionary SET phrase=?1, replacement=?2 WHERE id=?3",
    "DELETE FROM dictionary WHERE id=?1",
};

constexpr EntryStatements kSnippetStatements{
    "SELECT id,phrase,replacement FROM snippets ORDER BY created DESC",
    "INSERT OR REPLACE INTO snippets(phrase,replacement,created) VALUES(?1,?2,?3)",
    "UPDATE snippets SET phrase=?1, replacement=?2 WHERE id=?3",
    "DELETE FROM snippets WHERE id=?1",
};

// Any value other than kSnippets, the default kDictionary included, selects the dictionary
// statements.
const EntryStatements& statements(EntryTable table) {
  return table == EntryTable::kSnippets ? kSnippetStatements : kDictionaryStatements;
}

constexpr const char* kInvalidEntry = "Invalid entry.";
constexpr const char* kSnippetNeedsText = "A snippet needs text.";

}  // namespace

EntryTable entry_table(std::string_view kind) {
  return kind == "snippets" ? EntryTable::kSnippets : EntryTable::kDictionary;
}

json entry_to_json(const Entry& entry) {
  return json{{"id", entry.id}, {"phrase", entry.phrase}, {"replacement", entry.replacement}};
}

Result<Entry> entry_from_json(const json& value) {
  if (!value.is_object()) return fail(kInvalidEntry);
  const auto id = value.find("id");
  const auto phrase = value.find("phrase");
  const auto replacement = value.find("replacement");
  if (id == value.end() || !fits_int64(*id)) return fail(kInvalidEntry);
  if (phrase == value.end() || !phrase->is_string()) return fail(kInvalidEntry);
  Entry entry;
  entry.id = id->get<std::int64_t>();
  entry.phrase = phrase->get<std::string>();
  // A missing replacement leaves the field empty, but one that is present and not a string rejects
  // the whole entry.
  if (replacement != value.end()) {
    if (!replacement->is_string()) return fail(kInvalidEntry);
    entry.replacement = replacement->get<std::string>();
  }
  return entry;
}

Result<std::vector<Entry>> read_entries(Database& db, EntryTable table) {
  Statement* stmt = MURMELO_TRY(db.prepare(statements(table).list));
  std::vector<Entry> rows;
  while (MURMELO_TRY(stmt->step())) {
    // Columns 0, 1 and 2 follow the order id, phrase, replacement of the list SELECT, so changing
    // that SELECT means changing these indexes too.
    rows.push_back({stmt->column_int(0), stmt->column_text(1), stmt->column_text(2)});
  }
  return rows;
}

std::vector<Entry> list_entries(Guarded<Database>& db, EntryTable table) {
  auto rows = db.with([&](Database& d) { return read_entries(d, table); });
  // The error text is dropped here; callers that must report it use read_entries or entries
  // instead.
  return rows.ok() ? std::move(rows).value() : std::vector<Entry>{};
}

JsonResult entries(Guarded<Database>& db, std::string_view kind) {
  const std::vector<Entry> rows =
      MURMELO_TRY(db.with([&](Database& d) { return read_entries(d, entry_table(kind)); }));
  json out = json::array();
  for (const Entry& entry : rows) out.push_back(entry_to_json(entry));
  return out;
}

JsonResult save_entry(Guarded<Database>& db, std::string_view kind, const Entry& entry,
                      const Clock& clock) {
  const EntryTable table = entry_table(kind);
  // Phrases may come from anywhere (a command argument, a page); they are stored as valid UTF-8 so
  // that every later writer of them can rely on it.
  const std::string phrase = text::trim(text::to_valid_utf8(entry.phrase));
  const std::string replacement = text::trim(text::to_valid_utf8(entry.replacement));
  // The replacement limit applies to the text as received, before trimming.
  if (phrase.empty() || phrase.size() > kMaxPhraseBytes ||
      entry.replacement.size() > kMaxReplacementBytes) {
    return fail(kInvalidEntry);
  }
  // A dictionary entry may have an empty replacement; only a snippet must have one.
  if (table == EntryTable::kSnippets && replacement.empty()) return fail(kSnippetNeedsText);

  // Only an insert binds this time, so editing a row keeps its created value and its place in the
  // newest-first listing.
  const std::int64_t now = clock.now_ms();
  MURMELO_TRY(db.with([&](Database& d) -> Status {
    if (entry.id <= 0) {
      Statement* stmt = MURMELO_TRY(d.prepare(statements(table).insert));
      return stmt->bind(1, phrase).bind(2, replacement).bind(3, now).run();
    }
    Statement* stmt = MURMELO_TRY(d.prepare(statements(table).update));
    // An id that matches no row changes nothing, and the save still returns null.
    return stmt->bind(1, phrase).bind(2, replacement).bind(3, entry.id).run();
  }));
  return json(nullptr);
}

JsonResult delete_entry(Guarded<Database>& db, std::string_view kind, std::int64_t id) {
  const EntryTable table = entry_table(kind);
  MURMELO_TRY(db.with([&](Database& d) -> Status {
    Statement* stmt = MURMELO_TRY(d.prepare(statements(table).remove));
    return stmt->bind(1, id).run();
  }));
  return json(nullptr);
}

}  // namespace murmelo::store
