#include "dictation/recording_end.h"

#include "store/history.h"
#include "store/history_schema.h"
#include "store/pending.h"

namespace murmelo::dictation {

bool audio_wanted(const store::Settings& settings) {
  return settings.keep_audio && settings.save_history;
}

RawFileAction raw_file_action(const RecordingEnd& end, double seconds) {
  using How = RecordingEnd::How;
  // A rewrite's audio is never kept, whatever came back.
  if (end.mode == RecordingKind::kTransform) return RawFileAction::kDiscard;
  const bool long_enough = seconds >= audio::kShortestKeptSeconds;
  const std::int64_t entry = end.row.value_or(0);
  switch (end.how) {
    case How::kText:
      if (!end.row.ok())
        return long_enough ? RawFileAction::kQueuePending : RawFileAction::kDiscard;
      if (entry <= 0 || !end.audio_wanted) return RawFileAction::kDiscard;
      if (end.mode == RecordingKind::kMeeting && seconds > kLongestKeptMeetingSeconds) {
        return RawFileAction::kDiscard;
      }
      return RawFileAction::kKeepAsWav;
    case How::kRefused:
      // Kept whatever keep_audio says: the failed entry needs it for a retry.
      if (!long_enough) return RawFileAction::kDiscard;
      if (!end.row.ok()) return RawFileAction::kQueuePending;
      if (entry <= 0) return RawFileAction::kDiscard;
      return RawFileAction::kKeepAsWav;
    case How::kUnreachable:
      return long_enough ? RawFileAction::kQueuePending : RawFileAction::kDiscard;
    case How::kNothingSaid:
    case How::kCancelled:
      break;
  }
  return RawFileAction::kDiscard;
}

RawFileOutcome end_recording_file(audio::RecordingFile& file, const RecordingEnd& end,
                                  const std::filesystem::path& data_dir,
                                  Guarded<store::Database>& db, const Clock& clock) {
  RawFileOutcome outcome;
  outcome.action = raw_file_action(end, file.seconds());
  if (outcome.action == RawFileAction::kKeepAsWav) {
    const std::int64_t entry = end.row.value_or(0);
    if (file.keep_as_wav(store::recording_path(data_dir, entry)).ok()) {
      outcome.audio_kept = store::set_history_audio(db, entry, true).ok();
      return outcome;
    }
    if (end.how != RecordingEnd::How::kRefused) {
      file.discard_recording();  // the transcript is stored; only the playback is lost
      return outcome;
    }
    // A failed entry without its audio could never be retried: the audio becomes a pending item,
    // which recovery turns into a whole entry, and the empty entry goes.
    (void)store::delete_history_entry(db, entry);
    outcome.action = RawFileAction::kQueuePending;
  }
  switch (outcome.action) {
    case RawFileAction::kDiscard:
      file.discard_recording();
      break;
    case RawFileAction::kKeepAsWav:
      break;
    case RawFileAction::kQueuePending: {
      store::Meta meta;
      meta.id = file.id();
      meta.kind = to_string(end.mode);  // only dictations (translations too) and meetings queue
      meta.created = clock.now_ms();
      meta.app = end.app;
      meta.category = end.category;
      meta.seconds = file.seconds();
      (void)audio::save_pending(file, meta);
      break;
    }
  }
  return outcome;
}

}  // namespace murmelo::dictation
