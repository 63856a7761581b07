#pragma once

// What the end of a recording means for its raw file and the history row it belongs to: the rules
// that choose between deleting the audio, keeping it as the row's WAV file and queueing it as a
// pending item, and carrying the choice out. The file work itself is audio/recording_file's.

#include <cstdint>
#include <filesystem>
#include <string>

#include "audio/recording.h"
#include "audio/recording_file.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/result.h"
#include "store/database.h"
#include "store/settings.h"

namespace murmelo::dictation {

// Longest meeting whose audio is kept after a transcript.
inline constexpr double kLongestKeptMeetingSeconds = 1800;

// How a recording ended, as far as its audio is concerned. Built once, when its task knows.
struct RecordingEnd {
  enum class How {
    kText,         // recognition gave a transcript with words
    kNothingSaid,  // recognition gave an empty transcript
    kUnreachable,  // the service could not be reached, or the recognition session failed
    kRefused,      // the service refused the session request
    kCancelled,    // the recording was cancelled, whatever else came back
  };
  How how = How::kCancelled;
  // A translation counts as a dictation; a rewrite never keeps audio.
  RecordingKind mode = RecordingKind::kDictation;
  // The history row the audio belongs to: the transcript's (kText) or the failed entry's
  // (kRefused). Its id, 0 when none was stored (history off, nothing due); or the database's error
  // when it was due but could not be written, and the audio waits in the pending queue instead.
  Result<std::int64_t> row = std::int64_t{0};
  // The settings ask for a transcript's audio to be kept: keep_audio and save_history are both on.
  bool audio_wanted = false;
  // For a recording queued as a pending item: the application it was made for and its category.
  std::string app;
  std::string category;
};

// Whether the settings keep a transcript's audio (RecordingEnd::audio_wanted).
bool audio_wanted(const store::Settings& settings);

enum class RawFileAction { kDiscard, kKeepAsWav, kQueuePending };

// The rules for the raw file, all in one place. `seconds` is the recording's length (samples /
// 16000).
RawFileAction raw_file_action(const RecordingEnd& end, double seconds);

struct RawFileOutcome {
  RawFileAction action = RawFileAction::kDiscard;
  bool audio_kept = false;  // the WAV was written and the entry's audio flag set
};

// Decides with raw_file_action and carries it out: deletes the raw file; or keeps it as the entry's
// WAV in data_dir/recordings and sets the entry's audio flag; or queues it as a pending item
// created now. A failed entry whose WAV cannot be written gives way to a pending item with the
// same audio (the entry is deleted), so the recording can still be transcribed. Callers handle the
// status and the events.
RawFileOutcome end_recording_file(audio::RecordingFile& file, const RecordingEnd& end,
                                  const std::filesystem::path& data_dir,
                                  Guarded<store::Database>& db, const Clock& clock);

}  // namespace murmelo::dictation
