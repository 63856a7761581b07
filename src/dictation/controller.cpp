#include "dictation/controller.h"

#include <utility>

#include "api/text_requests.h"
#include "audio/recording_file.h"
#include "base/call_if_set.h"
#include "base/moments.h"
#include "base/text.h"
#include "dictation/meetings.h"
#include "dictation/recording_end.h"
#include "dictation/transcript_processing.h"
#include "dictation/transcription_driver.h"
#include "dictation/translation_menu.h"
#include "store/history.h"

namespace murmelo::dictation {
namespace {

std::string listening_message(RecordingKind mode, const store::Settings& settings) {
  switch (mode) {
    case RecordingKind::kDictation:
      return {};
    case RecordingKind::kTranslate:
      return "translate:" + target_code(settings);
    case RecordingKind::kTransform:
      return "transform";
    case RecordingKind::kMeeting:
      return "meeting";
  }
  return {};
}

}  // namespace

// One recording's task. Built by start_recording, then only the task's own thread touches it,
// except where a field says otherwise.
struct Controller::Task {
  RecordingKind mode;
  audio::ChunkChannel chunks;   // shared with the capture thread, which sends; the channel locks
  audio::CancelFlag cancelled;  // shared with the slot: any stop sets it (atomic)
  AppContext app;
  std::optional<audio::RecordingFile> file;  // the task's thread only
};

Status Controller::start_recording(RecordingKind mode) {
  // The slot is marked as starting under its lock, so two starts cannot interleave; the slow
  // part (the credential, the focused window, the microphone's up to 5 s) runs unlocked.
  std::optional<audio::CancelFlag> claimed =
      context_.recording.with([&](std::optional<audio::Recording>& slot) {
        std::optional<audio::CancelFlag> out;
        if (slot) return out;
        audio::Recording starting;  // no capture yet: starting
        starting.mode = mode;
        starting.started_ms = context_.clock.monotonic_ms();
        out = starting.cancelled;
        slot = std::move(starting);
        return out;
      });
  if (!claimed) return fail("A recording is already running.");
  const audio::CancelFlag cancelled = *claimed;
  auto free_slot = [&] {
    context_.recording.with([&](std::optional<audio::Recording>& slot) {
      if (slot && slot->cancelled == cancelled) slot.reset();
    });
  };

  if (!context_.client.token()) {
    free_slot();
    emit_status(context_.events, "signed_out", "Sign in to start dictating.");
    call_if_set(context_.show_main_window);
    return fail("Not signed in.");
  }
  if (auto test = context_.mic_test.exchange(nullptr)) audio::stop_capture(*test);
  AppContext app;
  if (mode == RecordingKind::kDictation || mode == RecordingKind::kTranslate) {
    app = capture_application(context_.foreground);
  }
  store::Settings settings = context_.settings.copy();
  audio::ChunkChannel chunks = make_channel<audio::Chunk>();
  auto capture =
      audio::start_capture(context_.devices, settings.mic,
                           mode == RecordingKind::kMeeting && settings.meeting_system_audio
                               ? audio::CaptureSources::kMicrophoneAndSystem
                               : audio::CaptureSources::kMicrophone,
                           chunks, context_.clock);
  if (!capture.ok()) {
    free_slot();
    emit_status(context_.events, "error", capture.error());
    return fail(capture.error());
  }
  std::shared_ptr<audio::CaptureHandle> handle = std::move(capture).value();
  // A stop that came while the microphone was starting has marked the recording cancelled.
  const bool filled = context_.recording.with([&](std::optional<audio::Recording>& slot) {
    if (!slot || slot->cancelled != cancelled || cancelled->load()) return false;
    slot->capture = handle;
    slot->started_ms = context_.clock.monotonic_ms();
    return true;
  });
  if (!filled) {
    free_slot();
    audio::stop_capture(*handle);
    emit_status(context_.events, "idle");
    return fail("The recording was stopped while the microphone was starting.");
  }
  if (mode != RecordingKind::kMeeting) call_if_set(context_.register_escape);
  if (context_.play_sound) context_.play_sound("start");
  emit_status(context_.events, "listening", listening_message(mode, settings));
  if (settings.mute_while_dictating && mode != RecordingKind::kMeeting && context_.mute) {
    // It waits, so it gets a thread of its own; the runtime ends the wait at exit.
    context_.runtime.spawn(
        [mute = context_.mute, &slot = context_.recording](std::stop_token stop) {
          mute->mute_output_later(slot, std::move(stop));
        });
  }
  auto task = std::make_shared<Task>(Task{mode, chunks, cancelled, std::move(app), std::nullopt});
  context_.runtime.spawn([this, task](std::stop_token stop) { run_task(*task, stop); });
  return {};
}

void Controller::stop_recording(std::optional<RecordingKind> filter, audio::StopMode how) {
  std::optional<audio::Recording> taken =
      context_.recording.with([&](std::optional<audio::Recording>& slot) {
        std::optional<audio::Recording> out;
        if (!slot || (filter && slot->mode != *filter)) return out;
        if (!slot->capture) {
          // Still starting: a stop before the microphone came up is a cancel, which the start
          // carries out once it has the capture in hand.
          slot->cancelled->store(true);
          return out;
        }
        out = std::exchange(slot, std::nullopt);
        return out;
      });
  if (taken) {
    stop_taken(std::move(*taken), how);
  } else {
    release_recording_extras();
  }
}

std::optional<RunningRecording> Controller::running() {
  return running_recording(context_.recording, context_.clock);
}

void Controller::paste_last() {
  dictation::paste_last(context_.delivery, context_.db);
}

void Controller::open_translate_menu() {
  call_if_set(context_.open_translate_menu);
}

void Controller::release_recording_extras() {
  call_if_set(context_.unregister_escape);
  if (context_.mute) context_.mute->restore_output();
}

void Controller::stop_own_recording(const Task& task) {
  std::optional<audio::Recording> taken =
      context_.recording.with([&](std::optional<audio::Recording>& slot) {
        std::optional<audio::Recording> out;
        if (slot && slot->cancelled == task.cancelled) out = std::exchange(slot, std::nullopt);
        return out;
      });
  // Already stopped by the user: the slot may hold a newer recording, whose Escape and muting
  // are not ours to undo.
  if (!taken) return;
  stop_taken(std::move(*taken), audio::StopMode::kFinish);
}

void Controller::stop_taken(audio::Recording recording, audio::StopMode how) {
  const bool cancel = how == audio::StopMode::kCancel;
  const bool too_short = recording.mode != RecordingKind::kMeeting &&
                         context_.clock.monotonic_ms() - recording.started_ms < kShortestStopMs;
  if (cancel || too_short) recording.cancelled->store(true);
  // The microphone first: the end of the audio is what the transcript waits for, while Escape
  // and the output's volume can follow a few milliseconds later unnoticed.
  if (recording.capture) audio::stop_capture(*recording.capture);
  release_recording_extras();
  if (cancel) {
    if (context_.play_sound) context_.play_sound("cancel");
  } else if (too_short && recording.mode == RecordingKind::kTranslate) {
    call_if_set(context_.open_translate_menu);
  } else if (context_.play_sound) {
    context_.play_sound("stop");
  }
}

void Controller::run_task(Task& task, std::stop_token stop) {
  if (!context_.client.token()) {
    // Signed out since the start: nothing will come of this audio. The slot keeps the recording
    // until the next stop, but the microphone need not go on filling a channel nobody reads.
    task.chunks->close();
    return;
  }
  task.file.emplace(audio::open_recording_file(context_.data_dir, context_.clock));
  task.file->note_start({.id = task.file->id(),
                         .kind = std::string(to_string(task.mode)),
                         .created = context_.clock.now_ms(),
                         .app = task.app.app,
                         .category = task.app.category,
                         .seconds = 0});

  TranscriptionContext transcription{
      context_.client,
      context_.db,
      context_.events,
      context_.clock,
      context_.settings.copy().languages,
      [this, &task](RecordingKind) { stop_own_recording(task); },
      context_.keep_alive,
      &context_.runtime,
  };
  TranscriptionInput input{task.mode, task.chunks, task.cancelled, true, &*task.file};
  TranscriptionOutcome outcome = transcribe(transcription, std::move(input), stop);
  if (outcome.kind == TranscriptionOutcome::Kind::kCancelled && stop.stop_requested() &&
      !task.cancelled->load()) {
    // The program is quitting: that is no cancel of the user's, and the audio waits in the queue.
    outcome = TranscriptionOutcome::unreachable();
  }

  using Kind = TranscriptionOutcome::Kind;
  using How = RecordingEnd::How;
  switch (outcome.kind) {
    case Kind::kText:
      if (outcome.text.empty()) {
        settle_recording_file(task, end_of(task, How::kNothingSaid));
        emit_status(context_.events, "idle");
      } else if (task.mode == RecordingKind::kTransform) {
        finish_transform(task, outcome.text, stop);
      } else {
        finish_text(task, outcome.text, outcome.seconds, stop);
      }
      return;
    case Kind::kUnreachable:
      if (task.mode == RecordingKind::kTransform) {
        settle_recording_file(task, end_of(task, How::kUnreachable));
        stop_own_recording(task);
        emit_status(context_.events, "error", "offline");
      } else {
        finish_offline(task, stop);
      }
      return;
    case Kind::kCancelled:
      settle_recording_file(task, end_of(task, How::kCancelled));
      emit_status(context_.events, "idle");
      return;
    case Kind::kFailed:
      finish_refused(task, outcome.text);
      return;
  }
}

void Controller::finish_text(Task& task, const std::string& transcript, double seconds,
                             std::stop_token stop) {
  const store::Settings settings = context_.settings.copy();
  TextServices services{context_.client, context_.db, context_.events, context_.clock, stop};
  RecordingEnd end = end_of(task, RecordingEnd::How::kText, audio_wanted(settings));

  if (task.mode == RecordingKind::kMeeting) {
    // Marked with the recording, like a dictation's row: a crash while the summary is asked for
    // leaves the raw file, which must not come back as a second meeting.
    end.row = save_meeting_or_error(services, transcript, seconds, settings, task.file->id());
    announce_if_queued(settle_recording_file(task, end));
    return;
  }

  const std::string target =
      task.mode == RecordingKind::kTranslate ? target_code(settings) : std::string();
  const std::string text =
      process_transcript(services, transcript, task.app.app, task.app.category, target, settings);
  report_moment("text processed");
  // The paste does not wait for the row and the kept recording (a database write and files synced
  // to the disk): they are written meanwhile. Until then the raw file and its start note in the
  // pending folder are what a crash leaves, and the next start recovers the words from them.
  task.file->flush();
  PendingPaste paste = start_paste(context_.delivery, text);

  end.row = store::add_history_entry(context_.db, context_.clock, store::history_keeping(settings),
                                     {.kind = to_string(RecordingKind::kDictation),
                                      .text = text,
                                      .raw = transcript,
                                      .app = task.app.app,
                                      .category = task.app.category,
                                      .seconds = seconds,
                                      .recovered_item = task.file->id()});
  announce_if_queued(settle_recording_file(task, end));
  report_moment("history written");
  context_.events.emit("history-changed", json(nullptr));

  await_paste(context_.delivery, std::move(paste));
}

void Controller::finish_transform(Task& task, const std::string& transcript, std::stop_token stop) {
  task.file->discard_recording();
  const std::string selection = read_selection(context_.delivery);
  emit_status(context_.events, "transcribing");
  const std::string token = context_.client.token().value_or("");
  auto answer = api::transform(context_.client, selection, transcript, token, stop);
  if (!answer.ok()) {
    emit_status(context_.events, "error", answer.error().message);
    return;
  }
  const std::string text = std::move(answer).value();
  if (text::trim(text).empty()) {
    emit_status(context_.events, "error", "The rewrite came back empty.");
    return;
  }
  const store::Settings settings = context_.settings.copy();
  const std::string raw = transcript + "\n\n" + selection;
  (void)store::add_history_entry(context_.db, context_.clock, store::history_keeping(settings),
                                 {.kind = to_string(RecordingKind::kTransform),
                                  .text = text,
                                  .raw = raw,
                                  .app = "",
                                  .category = "other",
                                  .seconds = 0});
  context_.events.emit("history-changed", json(nullptr));
  deliver(context_.delivery, text);
}

void Controller::finish_offline(Task& task, std::stop_token stop) {
  if (task.mode == RecordingKind::kMeeting) emit_status(context_.events, "offline", "meeting");
  // The recording goes on into its file until the user stops it, or the program quits.
  while (std::optional<audio::Chunk> chunk = task.chunks->receive(stop)) {
    task.file->append_chunk(*chunk);
  }
  stop_own_recording(task);
  // What the microphone gave before it stopped belongs to the recording too.
  while (std::optional<audio::Chunk> chunk = task.chunks->try_receive()) {
    task.file->append_chunk(*chunk);
  }

  const RawFileOutcome kept =
      settle_recording_file(task, end_of(task, RecordingEnd::How::kUnreachable));
  if (kept.action != RawFileAction::kQueuePending) {
    emit_status(context_.events, "idle");
    return;
  }
  emit_status(context_.events, "offline", "saved");
  context_.events.emit("pending-changed", json(nullptr));
}

void Controller::finish_refused(Task& task, const std::string& message) {
  stop_own_recording(task);
  const double seconds = task.file->seconds();
  RecordingEnd end = end_of(task, RecordingEnd::How::kRefused);
  if (task.mode != RecordingKind::kTransform && seconds >= audio::kShortestKeptSeconds &&
      end.how != RecordingEnd::How::kCancelled) {
    end.row = store::add_failed_history_entry(context_.db, context_.clock,
                                              {.kind = to_string(task.mode),
                                               .app = task.app.app,
                                               .category = task.app.category,
                                               .seconds = seconds});
  }
  const RawFileOutcome kept = settle_recording_file(task, end);
  announce_if_queued(kept);
  const std::int64_t id = kept.action == RawFileAction::kKeepAsWav ? end.row.value_or(0) : 0;
  if (id > 0) {
    context_.events.emit("history-changed", json(nullptr));
    emit_status(context_.events, "error", message + " · saved");
  } else {
    emit_status(context_.events, "error", message);
  }
}

RecordingEnd Controller::end_of(const Task& task, RecordingEnd::How how, bool audio_wanted) const {
  // A cancel, as the flag says now, overrides every other end.
  return RecordingEnd{.how = task.cancelled->load() ? RecordingEnd::How::kCancelled : how,
                      .mode = task.mode,
                      .row = std::int64_t{0},
                      .audio_wanted = audio_wanted,
                      .app = task.app.app,
                      .category = task.app.category};
}

RawFileOutcome Controller::settle_recording_file(Task& task, const RecordingEnd& end) {
  const RawFileOutcome outcome =
      end_recording_file(*task.file, end, context_.data_dir, context_.db, context_.clock);
  // A stored row names its recording until the file has left the pending folder; from here on
  // nothing is left that recovery could store a second time.
  if (end.row.value_or(0) > 0) (void)store::forget_recovered(context_.db, task.file->id());
  return outcome;
}

void Controller::announce_if_queued(const RawFileOutcome& kept) {
  if (kept.action == RawFileAction::kQueuePending) {
    context_.events.emit("pending-changed", json(nullptr));
  }
}

JsonResult meeting_start(Controller& controller) {
  MURMELO_TRY(controller.start_recording(RecordingKind::kMeeting));
  return json(nullptr);
}

JsonResult meeting_stop(Controller& controller) {
  controller.stop_recording(RecordingKind::kMeeting, audio::StopMode::kFinish);
  return json(nullptr);
}

}  // namespace murmelo::dictation
