#pragma once

// Audio is never thrown away because the service was unavailable. Two kinds of leftovers become
// text later:
// - pending items, recorded while the service could not be reached: a recovery pass transcribes
//   them, oldest first, stores each as a new history entry and removes it from the queue;
// - failed history entries, whose session the service refused: the user retries one, and its row
//   is filled in.
// Both feed the stored audio to the transcription driver at about 3.3 times real time.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "api/account_loop.h"
#include "audio/recording.h"
#include "base/json.h"
#include "base/runtime.h"
#include "dictation/transcript_processing.h"
#include "store/pending.h"
#include "store/settings.h"

namespace murmelo::dictation {

// What recovery and retry use of the application state. Every member outlives the process's
// tasks, so a copy of the context can go to a background task.
struct RecoveryContext {
  TextServices services;
  Guarded<store::Settings>& settings;
  std::filesystem::path data_dir;
  audio::RecordingSlot& recording;  // a pass gives way to a running recording
  std::atomic<bool>& recovering;    // true while a pass runs: at most one at a time
  Runtime& runtime;  // runs the stored-audio feeds and pending_retry's pass; its clock paces feeds
};

// How a pass ended.
enum class PassEnd {
  kAlreadyRunning,    // another pass was running; this one did nothing
  kSignedOut,         // no device token: nothing was tried
  kQueueEmpty,        // every item was handled
  kRecordingRunning,  // a recording started: the rest waits for the next pass
  kNotTranscribed,    // an item could not be transcribed (unreachable or refused): it and the
                      // rest wait
  kNotStored,         // an item's history row could not be written: it keeps its audio and waits
  kStopped,           // the program is stopping
};

struct RecoveredItem {
  store::Meta item;
  std::int64_t entry_id = 0;  // 0 when nothing was stored (no speech, history off)
  std::string text;           // as stored: processed for a dictation, as said for a meeting
};

struct RecoveryPass {
  PassEnd end = PassEnd::kQueueEmpty;
  std::vector<RecoveredItem> recovered;  // in the order handled: oldest first
  std::size_t left = 0;                  // items still queued when the pass ended
};

json to_json(const RecoveryPass& pass);

// One recovery pass, on the calling thread. After each item handled: `history-changed`,
// `pending-changed`, `status` "done" "recovered". Dictations are processed without translation
// (the queue does not record that one was asked for) and nothing is pasted; meetings are saved
// with save_meeting, so a long one is summarized. A stored dictation longer than one session of
// the service goes on in further sessions, joined by one space, so no recorded word is dropped.
// An item leaves the queue only once its row is written (or nothing was said, or the history is
// off): when the database refuses the row, the item keeps its audio and the pass stops.
RecoveryPass recover_pending(RecoveryContext& context, std::stop_token stop = {});

// The `pending_retry` command: starts a pass in the background on the context's runtime (ignored
// by a pass already running) and answers null at once.
JsonResult pending_retry(const RecoveryContext& context);

// The `retry_history` command: transcribes the kept audio of failed entry `id` again and fills in
// its row. Answers the new text, or "Not signed in.", "Not found.", "The recording is no longer on
// this computer.", "offline", "Cancelled.", the service's refusal, "No speech was found in the
// recording." or the database's error. A dictation is rewritten for the category of its
// application's name (the history keeps no window title); a retried meeting is not summarized.
JsonResult retry_history(RecoveryContext& context, std::int64_t id, std::stop_token stop = {});

// The account check loop with a recovery pass after every successful check, as start-up runs it:
// the loop waits for the pass before its next sleep. `options.after_success` is replaced.
TaskHandle start_account_loop_with_recovery(Runtime& runtime, RecoveryContext context,
                                            api::AccountLoopOptions options = {});

}  // namespace murmelo::dictation
