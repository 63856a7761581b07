#pragma once

// The history of dictations, transforms and meetings: one row per finished recording in
// history.sqlite. Every operation takes the connection's guard and holds it for one statement (or
// while the rows of one query are read), never longer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/json.h"
#include "base/recording_kind.h"
#include "base/result.h"
#include "store/database.h"

namespace murmelo::store {

struct Settings;

// One history row as the pages see it (category and fixes stay in the database).
struct HistoryItem {
  std::int64_t id = 0;
  std::int64_t created = 0;  // ms since the Unix epoch
  std::string kind{};
  std::string text{};
  std::string raw{};
  std::string app{};
  double seconds = 0;
  std::string summary{};
  bool liked = false;
  std::string group{};
  bool audio = false;   // a WAV file is kept in the recordings folder
  bool failed = false;  // the service refused it; no text yet, waits for a retry

  bool operator==(const HistoryItem&) const = default;
};

void to_json(json& out, const HistoryItem& item);
// Moves the texts instead of copying them (a page of history can hold long meeting transcripts).
void to_json(json& out, HistoryItem&& item);

// Filled with designated initializers; every member has one, so the ones left out are simply empty.
struct NewEntry {
  std::string_view kind{};
  std::string_view text{};  // as delivered
  std::string_view raw{};   // as recognized, before processing
  std::string_view app{};
  std::string_view category{};
  double seconds = 0;
  // The pending item the row was recovered from, or the raw file of the recording it was made
  // from, if any: noted in the same transaction as the row, so that audio still in the pending
  // folder when the program stopped (a recovery cut short before the item left the queue, a crash
  // before the recording's file was kept or deleted) is not stored twice.
  std::string_view recovered_item{};
};

// Whether finished recordings go into the history: the `save_history` setting.
enum class HistoryKeeping { kOn, kOff };
HistoryKeeping history_keeping(const Settings& settings);

// Stores a finished recording; returns its id, or 0 when nothing was stored because the user keeps
// no history or the text is only white space.
Result<std::int64_t> add_history_entry(Guarded<Database>& db, const Clock& clock,
                                       HistoryKeeping keeping, const NewEntry& entry);

struct FailedEntry {
  std::string_view kind{};
  std::string_view app{};
  std::string_view category{};
  double seconds = 0;
};

// Stores a recording the service refused to transcribe, whatever `save_history` says: the row is
// what lets the user retry it.
Result<std::int64_t> add_failed_history_entry(Guarded<Database>& db, const Clock& clock,
                                              const FailedEntry& entry);

// The row with this id, or nothing when there is none (or it cannot be read as a HistoryItem).
Result<std::optional<HistoryItem>> history_entry(Guarded<Database>& db, std::int64_t id);

struct HistoryQuery {
  std::string_view text{};  // "" matches all; otherwise LIKE '%text%' (so % and _ are wildcards)
  std::string_view kind{};  // "" matches all
  std::int64_t limit = 300;
  bool liked_only = false;
  std::string_view group{};  // "" matches all
};

// At most `limit` rows, newest first. Rows that cannot be read as a HistoryItem are left out.
Result<std::vector<HistoryItem>> query_history(Guarded<Database>& db, const HistoryQuery& query);

// Each non-empty group once, the group with the newest row first.
Result<std::vector<std::string>> history_groups(Guarded<Database>& db);

Status set_history_summary(Guarded<Database>& db, std::int64_t id, std::string_view summary);
Status set_history_liked(Guarded<Database>& db, std::int64_t id, bool liked);
Status set_history_group(Guarded<Database>& db, std::int64_t id, std::string_view group);
Status set_history_audio(Guarded<Database>& db, std::int64_t id, bool audio);

// A failed row that a retry has now transcribed: stores the texts and clears `failed`.
Status set_history_transcribed(Guarded<Database>& db, std::int64_t id, std::string_view text,
                               std::string_view raw);

Status delete_history_entry(Guarded<Database>& db, std::int64_t id);

// Whether a row was stored already for pending item `item` (see NewEntry::recovered_item).
Result<bool> was_recovered(Guarded<Database>& db, std::string_view item);
// Forgets the note once the item (or the recording's raw file) has left the pending folder.
Status forget_recovered(Guarded<Database>& db, std::string_view item);
Status delete_all_history(Guarded<Database>& db);

}  // namespace murmelo::store
