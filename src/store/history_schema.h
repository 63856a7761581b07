#pragma once

// The layout of history.sqlite and the upkeep that runs on it at every start.

#include <cstdint>
#include <filesystem>

#include "base/result.h"
#include "store/database.h"

namespace murmelo::store {

inline constexpr const char* kDatabaseFileName = "history.sqlite";
inline constexpr const char* kRecordingsFolder = "recordings";

// Kept audio of a successful entry lives this long (30 days).
inline constexpr std::int64_t kKeptAudioMaxAgeMs = 2'592'000'000;

// Creates the tables if absent, then adds the history columns that older files lack, in order, and
// the search index over the history text (filled from the rows already there).
Status prepare_schema(Database& db);

// Removes the kept recordings of entries that did not fail and are older than 30 days, and clears
// their audio flag. Best effort: nothing here may stop start-up.
void expire_kept_audio(Database& db, const std::filesystem::path& data_dir, std::int64_t now_ms);

// data_dir/recordings/{id}.wav
std::filesystem::path recording_path(const std::filesystem::path& data_dir, std::int64_t id);

}  // namespace murmelo::store
