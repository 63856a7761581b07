/*
 * Turns leftover audio into history text: recover_pending walks the pending queue, while
 * retry_history transcribes the WAV of one failed entry again. Both play their file into the
 * transcription driver through transcribe_stored as a non-live feed, then keep a meeting's
 * transcript as said or process a dictation before writing the row. A pass holds the shared
 * recovering flag for its whole run, gives way to a live recording before each item, and takes an
 * item off the queue only after its row is written. pending_retry and the account loop start
 * passes on background tasks.
 */
#include "dictation/recovery.h"

#include <utility>

#include "audio/recording_file.h"
#include "base/text.h"
#include "dictation/delivery.h"
#include "dictation/meetings.h"
#include "dictation/stored_audio_feed.h"
#include "dictation/transcription_driver.h"
#include "store/history.h"
#include "store/history_schema.h"

namespace murmelo::dictation {
namespace {

// retry_history's answer when the service returned only whitespace.
constexpr const char* kNoSpeech = "No speech was found in the recording.";

// Any other stored kind, unknown or empty ones included, is handled as a dictation, so a
// translation is recovered as a plain dictation.
RecordingKind mode_of(std::string_view kind) {
  return parse_recording_kind(kind) == RecordingKind::kMeeting ? RecordingKind::kMeeting
                                                               : RecordingKind::kDictation;
}

// Stored audio through the driver, fed at the pace of the runtime's clock. Not live: no levels, no
// "transcribing", no time limit, and no cancel flag that anyone could set.
TranscriptionOutcome transcribe_stored(RecoveryContext& context, RecordingKind mode,
                                       AudioSource audio, const store::Settings& settings,
                                       std::stop_token stop) {
  // The feed stays alive for the whole transcribe call, which reads the chunks it produces.
  StoredAudioFeed feed = StoredAudioFeed::start(context.runtime, std::move(audio));
  TranscriptionContext transcription{context.services.client, context.services.db,
                                     context.services.events, context.services.clock,
                                     settings.languages,      {}};
  TranscriptionInput input;
  input.mode = mode;
  input.chunks = feed.chunks();
  input.live = false;
  return transcribe(transcription, std::move(input), stop);
}

// Read under the slot's guard; a pass calls it before each item.
bool recording_running(RecoveryContext& context) {
  return context.recording.with(
      [](const std::optional<audio::Recording>& recording) { return recording.has_value(); });
}

// Stores one transcribed pending item; returns the entry and its text, or the database's error.
Result<RecoveredItem> store_recovered(RecoveryContext& context, const store::Meta& item,
                                      const std::string& transcript,
                                      const store::Settings& settings) {
  // Id 0 and empty text are what a blank transcript returns, and the caller still takes such an
  // item off the queue.
  RecoveredItem recovered{.item = item, .entry_id = 0, .text = {}};
  if (text::trim(transcript).empty()) return recovered;  // nothing was said: nothing to keep
  // A meeting keeps the transcript as said and passes the item's id as recovered_item, so the row
  // names the pending item it came from.
  if (mode_of(item.kind) == RecordingKind::kMeeting) {
    recovered.text = transcript;
    recovered.entry_id = MURMELO_TRY(
        save_meeting_or_error(context.services, transcript, item.seconds, settings, item.id));
    return recovered;
  }
  // Processed for the application and category recorded with the item; raw keeps the transcript as
  // recognized.
  recovered.text =
      process_transcript(context.services, transcript, item.app, item.category, "", settings);
  recovered.entry_id = MURMELO_TRY(store::add_history_entry(
      context.services.db, context.services.clock, store::history_keeping(settings),
      {.kind = to_string(RecordingKind::kDictation),
       .text = recovered.text,
       .raw = transcript,
       .app = item.app,
       .category = item.category,
       .seconds = item.seconds}));
  return recovered;
}

// The names to_json gives each PassEnd; the empty string is reached only for a value outside the
// enum.
const char* pass_end_name(PassEnd end) {
  switch (end) {
    case PassEnd::kAlreadyRunning:
      return "already_running";
    case PassEnd::kSignedOut:
      return "signed_out";
    case PassEnd::kQueueEmpty:
      return "queue_empty";
    case PassEnd::kRecordingRunning:
      return "recording_running";
    case PassEnd::kNotTranscribed:
      return "not_transcribed";
    case PassEnd::kNotStored:
      return "not_stored";
    case PassEnd::kStopped:
      return "stopped";
  }
  return "";
}

}  // namespace

// One object per recovered item in the order handled, plus how the pass ended and how many items
// remain, e.g. {"end":"queue_empty","recovered":[...],"left":0}.
json to_json(const RecoveryPass& pass) {
  json recovered = json::array();
  for (const RecoveredItem& item : pass.recovered) {
    recovered.push_back({{"id", item.item.id},
                         {"kind", item.item.kind},
                         {"entry", item.entry_id},
                         {"text", item.text}});
  }
  return {{"end", pass_end_name(pass.end)}, {"recovered", recovered}, {"left", pass.left}};
}

RecoveryPass recover_pending(RecoveryContext& outer, std::stop_token stop) {
  // A copy, so the stop token set below does not change the caller's context; its reference
  // members still reach the shared state.
  RecoveryContext context = outer;
  context.services.stop = stop;  // so quitting need not wait for a summary or a rewrite
  RecoveryPass pass;
  // exchange returns the previous value: true means another pass holds the flag, and this one
  // leaves without clearing it, which is why the Finish guard is built only after this check.
  if (context.recovering.exchange(true)) {
    pass.end = PassEnd::kAlreadyRunning;
    return pass;
  }
  // Cleared on every way out, or no pass would ever run again.
  struct Finish {
    std::atomic<bool>& recovering;
    ~Finish() { recovering.store(false); }
  } finish{context.recovering};

  // Checked once, up front: without a device token no item is tried.
  if (!context.services.client.token()) {
    pass.end = PassEnd::kSignedOut;
    return pass;
  }
  // Read once: items queued during the pass wait for the next one, and left counts only these.
  const std::vector<store::Meta> items = store::list_pending(context.data_dir);
  std::size_t handled = 0;
  for (const store::Meta& item : items) {
    if (stop.stop_requested()) {
      pass.end = PassEnd::kStopped;
      break;
    }
    // A live dictation has the service to itself; the rest waits for the next pass.
    if (recording_running(context)) {
      pass.end = PassEnd::kRecordingRunning;
      break;
    }
    // A pass cut short after storing the item's row, before the item left the queue: the row is
    // there, so only the leaving is left to do.
    if (store::was_recovered(context.services.db, item.id).value_or(false)) {
      store::remove_pending(context.data_dir, item.id);
      (void)store::forget_recovered(context.services.db, item.id);
      ++handled;
      context.services.events.emit("pending-changed", nullptr);
      continue;
    }
    // Copied per item, so a settings change made during the pass applies from the next item on.
    const store::Settings settings = context.settings.copy();
    const TranscriptionOutcome outcome = transcribe_stored(
        context, mode_of(item.kind),
        audio_from_file(store::pending_folder(context.data_dir) / (item.id + ".pcm"),
                        audio::AudioFileFormat::kRaw),
        settings, stop);
    if (outcome.kind != TranscriptionOutcome::Kind::kText) {
      // Unreachable or refused: the item stays queued (it does not become a failed entry).
      pass.end = stop.stop_requested() ? PassEnd::kStopped : PassEnd::kNotTranscribed;
      break;
    }
    Result<RecoveredItem> stored = store_recovered(context, item, outcome.text, settings);
    if (!stored.ok()) {
      // Removing the item now would lose the recording for good; the next pass tries again.
      pass.end = PassEnd::kNotStored;
      break;
    }
    pass.recovered.push_back(std::move(stored).value());
    ++handled;
    // The item leaves the queue only after its row exists, and the mark is forgotten only after
    // that; a pass cut between these steps is finished by the was_recovered branch above.
    store::remove_pending(context.data_dir, item.id);
    (void)store::forget_recovered(context.services.db, item.id);
    context.services.events.emit("history-changed", nullptr);
    context.services.events.emit("pending-changed", nullptr);
    emit_status(context.services.events, "done", "recovered");
  }
  // Handled counts stored items and ones only cleared by the mark; e.g. 5 listed, 2 handled, then
  // a recording starts: left is 3.
  pass.left = items.size() - handled;
  return pass;
}

JsonResult pending_retry(const RecoveryContext& context) {
  // The task owns its own copy of the context, so the command answers before the pass starts, and
  // the pass's result is dropped.
  context.runtime.spawn([context = RecoveryContext(context)](std::stop_token stop) mutable {
    (void)recover_pending(context, stop);
  });
  return json(nullptr);
}

JsonResult retry_history(RecoveryContext& context, std::int64_t id, std::stop_token stop) {
  // Sign-in, the row and the audio file are checked in this order, each with its own answer,
  // before the service is called.
  if (!context.services.client.token()) return fail("Not signed in.");
  std::optional<store::HistoryItem> found =
      MURMELO_TRY(store::history_entry(context.services.db, id));
  if (!found) return fail("Not found.");
  const store::HistoryItem entry = std::move(*found);

  const std::filesystem::path wav = store::recording_path(context.data_dir, id);
  // A WAV that does not hold samples answers the same as a missing one.
  if (!audio::holds_samples(wav, audio::AudioFileFormat::kWav)) return fail(store::kRecordingGone);

  const store::Settings settings = context.settings.copy();
  const RecordingKind mode = mode_of(entry.kind);
  const TranscriptionOutcome outcome = transcribe_stored(
      context, mode, audio_from_file(wav, audio::AudioFileFormat::kWav), settings, stop);
  switch (outcome.kind) {
    case TranscriptionOutcome::Kind::kUnreachable:
      return fail("offline");  // the page shows its own text for this one
    case TranscriptionOutcome::Kind::kCancelled:
      return fail("Cancelled.");
    case TranscriptionOutcome::Kind::kFailed:
      return fail(outcome.text);
    case TranscriptionOutcome::Kind::kText:
      break;
  }
  const std::string& transcript = outcome.text;
  // A transcript of only whitespace counts as no speech, and the row is left as it was.
  if (text::trim(transcript).empty()) return fail(kNoSpeech);

  std::string final_text = transcript;
  // A meeting's row gets the transcript unchanged, with no summary.
  if (mode != RecordingKind::kMeeting) {
    // The history keeps only the application's name, so the category is worked out again from it
    // with an empty title.
    final_text = process_transcript(context.services, transcript, entry.app,
                                    categorize(entry.app, ""), "", settings);
  }
  // text gets the processed version and raw the recognized one; a failed write comes back as the
  // error, after the service work is done.
  MURMELO_TRY(store::set_history_transcribed(context.services.db, id, final_text, transcript));
  context.services.events.emit("history-changed", nullptr);
  return json(final_text);
}

TaskHandle start_account_loop_with_recovery(Runtime& runtime, RecoveryContext context,
                                            api::AccountLoopOptions options) {
  api::ServiceClient& client = context.services.client;
  // Replaces any after_success the caller set; each run of the hook makes its own pass with the
  // loop's stop token.
  options.after_success = [context](std::stop_token stop) mutable {
    (void)recover_pending(context, stop);
  };
  return api::start_account_loop(runtime, client, std::move(options));
}

}  // namespace murmelo::dictation
