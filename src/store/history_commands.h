#pragma once

// The history commands of the pages. Each answers with JSON or the database's error text; removing
// audio files is housekeeping and never fails a command.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "base/json.h"
#include "store/database.h"

namespace murmelo::store {

// The most rows the history page receives at once.
inline constexpr std::int64_t kHistoryPageLimit = 300;

// Longest group name kept, in characters (code points).
inline constexpr std::size_t kGroupNameMaxChars = 40;

struct HistoryArgs {
  std::string query{};
  std::optional<std::string> kind{};
  std::optional<bool> liked{};
  std::optional<std::string> group{};
};

// The newest rows matching the filters (failed rows included), as an array of HistoryItem.
JsonResult history(Guarded<Database>& db, const HistoryArgs& args);

// Deletes the row, then its kept recording. Null.
JsonResult delete_history(Guarded<Database>& db, const std::filesystem::path& data_dir,
                          std::int64_t id);

// Deletes every row, then the whole recordings folder; the pending queue is not history and stays.
JsonResult clear_history(Guarded<Database>& db, const std::filesystem::path& data_dir);

JsonResult set_liked(Guarded<Database>& db, std::int64_t id, bool liked);

// Stores the name trimmed and cut to kGroupNameMaxChars characters; an empty name ungroups the row.
JsonResult set_group(Guarded<Database>& db, std::int64_t id, const std::string& group);

// Array of the group names, the group with the newest row first.
JsonResult groups(Guarded<Database>& db);

}  // namespace murmelo::store
