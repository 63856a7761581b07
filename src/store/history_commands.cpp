/*
 * Each command makes one history-store call, passes its error on through MURMELO_TRY, and answers
 * null or an array; audio files are removed only after the row change succeeded.
 */
#include "store/history_commands.h"

#include <system_error>

#include "base/text.h"
#include "store/history.h"
#include "store/history_schema.h"

namespace murmelo::store {

JsonResult history(Guarded<Database>& db, const HistoryArgs& args) {
  // Absent filters become empty strings, which match all rows, and an absent liked means no liked
  // filter.
  std::vector<HistoryItem> items =
      MURMELO_TRY(query_history(db, {.text = args.query,
                                     .kind = args.kind.value_or(""),
                                     .limit = kHistoryPageLimit,
                                     .liked_only = args.liked.value_or(false),
                                     .group = args.group.value_or("")}));
  json out = json::array();
  // Moving selects the to_json overload that moves the texts rather than copying them.
  for (HistoryItem& item : items) out.push_back(std::move(item));
  return out;
}

JsonResult delete_history(Guarded<Database>& db, const std::filesystem::path& data_dir,
                          std::int64_t id) {
  MURMELO_TRY(delete_history_entry(db, id));
  std::error_code ignored;
  // A missing file only sets `ignored`, so the command still answers null.
  std::filesystem::remove(recording_path(data_dir, id), ignored);
  return json(nullptr);
}

JsonResult clear_history(Guarded<Database>& db, const std::filesystem::path& data_dir) {
  MURMELO_TRY(delete_all_history(db));
  std::error_code ignored;
  std::filesystem::remove_all(data_dir / kRecordingsFolder, ignored);
  return json(nullptr);
}

JsonResult set_liked(Guarded<Database>& db, std::int64_t id, bool liked) {
  MURMELO_TRY(set_history_liked(db, id, liked));
  return json(nullptr);
}

JsonResult set_group(Guarded<Database>& db, std::int64_t id, const std::string& group) {
  // Trimming comes before the cut, so a name of only spaces becomes empty and ungroups the row.
  const std::string name = text::first_chars(text::trim(group), kGroupNameMaxChars);
  MURMELO_TRY(set_history_group(db, id, name));
  return json(nullptr);
}

JsonResult groups(Guarded<Database>& db) {
  return json(MURMELO_TRY(history_groups(db)));
}

}  // namespace murmelo::store
