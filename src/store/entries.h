#pragma once

// The personal dictionary and the snippets: two tables of phrases with a replacement each, listed
// for the pages and read by transcript processing and the recognizer's context terms.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/json.h"
#include "base/result.h"
#include "store/database.h"

namespace murmelo::store {

// One row of either table.
struct Entry {
  std::int64_t id = 0;  // 0 or less in a save asks for a new row
  std::string phrase;
  std::string replacement;

  bool operator==(const Entry&) const = default;
};

// The table a command works on. Only this enum ever names a table in SQL, never the caller's text.
enum class EntryTable { kDictionary, kSnippets };

// "snippets" (exactly) selects the snippets; every other kind, the singular included, the
// dictionary.
EntryTable entry_table(std::string_view kind);

// Longest phrase stored, in bytes after trimming.
inline constexpr std::size_t kMaxPhraseBytes = 200;
// Longest replacement accepted, in bytes as received.
inline constexpr std::size_t kMaxReplacementBytes = 5000;

json entry_to_json(const Entry& entry);
// Decodes an entry sent by the pages: `id` (integer) and `phrase` (string) are required,
// `replacement` may be left out and then is empty.
Result<Entry> entry_from_json(const json& value);

// Every row of the table, newest first.
Result<std::vector<Entry>> read_entries(Database& db, EntryTable table);

// The listing that transcript processing and the recognizer's context terms read: a failure counts
// as an empty list, since neither can do anything about it.
std::vector<Entry> list_entries(Guarded<Database>& db, EntryTable table);

// Commands. Each returns its JSON result, or the error text for the page.

// `entries`: the table's rows as a JSON array, newest first.
JsonResult entries(Guarded<Database>& db, std::string_view kind);

// `save_entry`: validates and stores the entry; an id of 0 or less inserts (replacing a row with
// the same phrase, which then gets a new id), any other id updates that row. Returns null.
JsonResult save_entry(Guarded<Database>& db, std::string_view kind, const Entry& entry,
                      const Clock& clock);

// `delete_entry`: a missing id is not an error. Returns null.
JsonResult delete_entry(Guarded<Database>& db, std::string_view kind, std::int64_t id);

}  // namespace murmelo::store
