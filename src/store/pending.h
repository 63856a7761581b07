#pragma once

// The queue of recordings made while the service could not be reached: in data_dir/pending, the raw
// audio "{id}.pcm" and its description "{id}.json" form one item. Also the playback of kept
// recordings. Everything here is best effort; only playback reports a failure.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace murmelo::store {

inline constexpr const char* kPendingFolder = "pending";
// A description is a few hundred bytes; a larger file is skipped like any malformed one.
inline constexpr std::uintmax_t kMaxMetaBytes = 64 << 10;

// The description of one pending recording.
struct Meta {
  std::string id;    // the recording file's id: decimal milliseconds since the epoch at its start
  std::string kind;  // to_string(RecordingKind): "dictation" or "meeting"
  std::int64_t created =
      0;                 // when the item was saved (the end of the recording), ms since the epoch
  std::string app;       // the application it was made for
  std::string category;  // that application's category
  double seconds = 0;    // samples / 16000

  bool operator==(const Meta&) const = default;
};

// data_dir/pending
std::filesystem::path pending_folder(const std::filesystem::path& data_dir);

// True for the ids this program gives recordings: one or more decimal digits. Anything else must
// never be turned into a path.
bool is_recording_id(std::string_view id);

// The members in file order: id, kind, created, app, category, seconds.
std::string serialize_meta(const Meta& meta);
json meta_to_json(const Meta& meta);
// Strict: every member present with its type, and an id made of decimal digits.
Result<Meta> meta_from_json(const json& value);

// Writes the description beside the raw file: the raw path with the extension "json". The writer of
// the raw file must already be closed. Fails with the system's text when the file could not be
// written whole.
Status write_pending_meta(const std::filesystem::path& raw_file, const Meta& meta);

// A recording in progress has a start note beside its raw file: the raw path with the extension
// "start", holding its description as known at the start (`seconds` 0). A raw file that still has
// one at the next start was cut off by a crash, and the note says what it was.
std::filesystem::path start_note_path(const std::filesystem::path& raw_file);
Status write_start_note(const std::filesystem::path& raw_file, const Meta& meta);
// The note of a raw file, if it can be read and is this file's.
std::optional<Meta> read_start_note(const std::filesystem::path& raw_file);
void remove_start_note(const std::filesystem::path& raw_file);

// The items, oldest `created` first; equal values keep the folder's order. Only names ending in
// ".json" (lower case) are read, and files that cannot be read or parsed, or whose id is not their
// own name, are skipped. Creates the
// folder if it is missing.
std::vector<Meta> list_pending(const std::filesystem::path& data_dir);

// Deletes "{id}.pcm" and "{id}.json", ignoring failures. An id that is not a recording id has no
// files: nothing is touched.
void remove_pending(const std::filesystem::path& data_dir, std::string_view id);

// Commands.

// `pending_list`: the items as a JSON array of Meta objects.
JsonResult pending_list(const std::filesystem::path& data_dir);

// `pending_delete`: remove_pending; always null.
JsonResult pending_delete(const std::filesystem::path& data_dir, std::string_view id);

inline constexpr const char* kRecordingGone = "The recording is no longer on this computer.";
// Two hours of 16 kHz 16-bit mono: far more than any kept recording, which the page plays whole.
inline constexpr std::uintmax_t kMaxPlayableAudioBytes = 2ull * 3600 * 16'000 * 2 + 44;

// `history_audio`: the kept WAV of history entry `id` as "data:audio/wav;base64,..." (standard,
// padded), or kRecordingGone when it cannot be read or is larger than kMaxPlayableAudioBytes.
JsonResult history_audio(const std::filesystem::path& data_dir, std::int64_t id);

}  // namespace murmelo::store
