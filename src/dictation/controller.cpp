#include "dictation/controller.h"

#include <utility>

#include "api/text_requests.h"
#include "audio/recording_file.h"
#include "base/call_if_set.h"
#include "base/moments.h"
#include "base/text.h"
#include "dictation/meetings.h"
#include "dictation/transcript_processing.h"
#include "dictation/transcription_driver.h"
#include "dictation/translation_menu.h"
#include "store/history.h"

namespace murmelo::dictation {
namespace {

std::string listening_message(audio::RecordingMode mode, const store::Settings& settings) {
  switch (mode) {
    case audio::RecordingMode::kDictation:
      return {};
    case audio::RecordingMode::kTranslate:
      return "translate:" + target_code(settings);
    case audio::RecordingMode::kTransform:
      return "transform";
    case audio::RecordingMode::kMeeting:
      return "meeting";
  }
  return {};
}

audio::RecordingPurpose purpose_of(audio::RecordingMode mode) {
  switch (mode) {
    case audio::RecordingMode::kTransform:
      return audio::RecordingPurpose::kTransform;
    case audio::RecordingMode::kMeeting:
      return audio::RecordingPurpose::kMeeting;
    default:
      return audio::RecordingPurpose::kDictation;
  }
}

const char* kind_of(audio::RecordingMode mode) {
  switch (mode) {
    case audio::RecordingMode::kMeeting:
      return store::kKindMeeting;
    case audio::RecordingMode::kTransform:
      return store::kKindTransform;
    default:
      return store::kKindDictation;
  }
}

}  // namespace

struct Controller::Task {
  audio::RecordingMode mode;
  audio::ChunkChannel chunks;
  audio::CancelFlag cancelled;
  AppContext app;
  std::optional<audio::RecordingFile> file;
};

Status Controller::start_recording(audio::RecordingMode mode) {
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
  if (mode == audio::RecordingMode::kDictation || mode == audio::RecordingMode::kTranslate) {
    app = capture_application(context_.foreground);
  }
  store::Settings settings = context_.settings.copy();
  audio::ChunkChannel chunks = make_channel<audio::Chunk>();
  auto capture =
      audio::start_capture(context_.devices, settings.mic,
                           mode == audio::RecordingMode::kMeeting && settings.meeting_system_audio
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
  if (mode != audio::RecordingMode::kMeeting) call_if_set(context_.register_escape);
  if (context_.play_sound) context_.play_sound("start");
  emit_status(context_.events, "listening", listening_message(mode, settings));
  if (settings.mute_while_dictating && mode != audio::RecordingMode::kMeeting && context_.mute) {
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

void Controller::stop_recording(std::optional<audio::RecordingMode> filter, audio::StopMode how) {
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
  const bool too_short = recording.mode != audio::RecordingMode::kMeeting &&
                         context_.clock.monotonic_ms() - recording.started_ms < kShortestStopMs;
  if (cancel || too_short) recording.cancelled->store(true);
  // The microphone first: the end of the audio is what the transcript waits for, while Escape
  // and the output's volume can follow a few milliseconds later unnoticed.
  if (recording.capture) audio::stop_capture(*recording.capture);
  release_recording_extras();
  if (cancel) {
    if (context_.play_sound) context_.play_sound("cancel");
  } else if (too_short && recording.mode == audio::RecordingMode::kTranslate) {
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
                         .kind = kind_of(task.mode),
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
      [this, &task](audio::RecordingMode) { stop_own_recording(task); },
      context_.keep_alive,
  };
  double seconds = 0;
  TranscriptionInput input{task.mode, task.chunks, task.cancelled, true, &*task.file, &seconds};
  TranscriptionOutcome outcome = transcribe(transcription, std::move(input), stop);
  if (outcome.kind == TranscriptionOutcome::Kind::kCancelled && stop.stop_requested() &&
      !task.cancelled->load()) {
    // The program is quitting: that is no cancel of the user's, and the audio waits in the queue.
    outcome = TranscriptionOutcome::unreachable();
  }

  using Kind = TranscriptionOutcome::Kind;
  audio::RecordingEnd end;
  end.purpose = purpose_of(task.mode);
  end.cancelled = task.cancelled->load();
  switch (outcome.kind) {
    case Kind::kText:
      if (outcome.text.empty()) {
        end.transcription = audio::TranscriptionEnd::kText;
        end.transcript_empty = true;
        audio::end_recording_file(*task.file, end, context_.data_dir, context_.db, context_.clock);
        emit_status(context_.events, "idle");
      } else if (task.mode == audio::RecordingMode::kTransform) {
        finish_transform(task, outcome.text, stop);
      } else {
        finish_text(task, outcome.text, seconds, stop);
      }
      return;
    case Kind::kUnreachable:
      if (task.mode == audio::RecordingMode::kTransform) {
        end.transcription = audio::TranscriptionEnd::kUnreachable;
        audio::end_recording_file(*task.file, end, context_.data_dir, context_.db, context_.clock);
        stop_own_recording(task);
        emit_status(context_.events, "error", "offline");
      } else {
        finish_offline(task, stop);
      }
      return;
    case Kind::kCancelled:
      end.transcription = audio::TranscriptionEnd::kCancelled;
      audio::end_recording_file(*task.file, end, context_.data_dir, context_.db, context_.clock);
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
  audio::RecordingEnd end;
  end.transcription = audio::TranscriptionEnd::kText;
  end.purpose = purpose_of(task.mode);
  end.cancelled = task.cancelled->load();
  end.keep_audio = settings.keep_audio;
  end.save_history = settings.save_history;
  end.app = task.app.app;
  end.category = task.app.category;

  if (task.mode == audio::RecordingMode::kMeeting) {
    // Marked with the recording, like a dictation's row: a crash while the summary is asked for
    // leaves the raw file, which must not come back as a second meeting.
    Result<std::int64_t> id =
        save_meeting_or_error(services, transcript, seconds, settings, task.file->id());
    end.entry_id = id.value_or(0);
    end.entry_not_stored = !id.ok();
    end_with_file(task, end);
    return;
  }

  const std::string target =
      task.mode == audio::RecordingMode::kTranslate ? target_code(settings) : std::string();
  const std::string text =
      process_transcript(services, transcript, task.app.app, task.app.category, target, settings);
  report_moment("text processed");
  // The paste does not wait for the row and the kept recording (a database write and files synced
  // to the disk): they are written meanwhile. Until then the raw file and its start note in the
  // pending folder are what a crash leaves, and the next start recovers the words from them.
  task.file->flush();
  deliver(context_.delivery, text, [&] {
    auto id =
        store::add_history_entry(context_.db, context_.clock, store::history_keeping(settings),
                                 {.kind = store::kKindDictation,
                                  .text = text,
                                  .raw = transcript,
                                  .app = task.app.app,
                                  .category = task.app.category,
                                  .seconds = seconds,
                                  .recovered_item = task.file->id()});
    end.entry_id = id.value_or(0);
    end.entry_not_stored = !id.ok();
    end_with_file(task, end);
    report_moment("history written");
    context_.events.emit("history-changed", json(nullptr));
  });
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
                                 {.kind = store::kKindTransform,
                                  .text = text,
                                  .raw = raw,
                                  .app = "",
                                  .category = "other",
                                  .seconds = 0});
  context_.events.emit("history-changed", json(nullptr));
  deliver(context_.delivery, text);
}

void Controller::finish_offline(Task& task, std::stop_token stop) {
  if (task.mode == audio::RecordingMode::kMeeting)
    emit_status(context_.events, "offline", "meeting");
  // The recording goes on into its file until the user stops it, or the program quits.
  while (std::optional<audio::Chunk> chunk = task.chunks->receive(stop)) {
    task.file->append_chunk(*chunk);
  }
  stop_own_recording(task);
  // What the microphone gave before it stopped belongs to the recording too.
  while (std::optional<audio::Chunk> chunk = task.chunks->try_receive()) {
    task.file->append_chunk(*chunk);
  }

  audio::RecordingEnd end;
  end.transcription = audio::TranscriptionEnd::kUnreachable;
  end.purpose = purpose_of(task.mode);
  end.cancelled = task.cancelled->load();
  end.app = task.app.app;
  end.category = task.app.category;
  const audio::RawFileOutcome kept =
      audio::end_recording_file(*task.file, end, context_.data_dir, context_.db, context_.clock);
  if (kept.action != audio::RawFileAction::kQueuePending) {
    emit_status(context_.events, "idle");
    return;
  }
  emit_status(context_.events, "offline", "saved");
  context_.events.emit("pending-changed", json(nullptr));
}

void Controller::finish_refused(Task& task, const std::string& message) {
  stop_own_recording(task);
  const double seconds = task.file->seconds();
  const bool cancelled = task.cancelled->load();
  audio::RecordingEnd end;
  end.transcription = audio::TranscriptionEnd::kRefused;
  end.purpose = purpose_of(task.mode);
  end.cancelled = cancelled;
  end.app = task.app.app;
  end.category = task.app.category;
  if (task.mode != audio::RecordingMode::kTransform && seconds >= audio::kShortestKeptSeconds &&
      !cancelled) {
    auto added = store::add_failed_history_entry(context_.db, context_.clock,
                                                 {.kind = kind_of(task.mode),
                                                  .app = task.app.app,
                                                  .category = task.app.category,
                                                  .seconds = seconds});
    end.entry_id = added.value_or(0);
    end.entry_not_stored = !added.ok();
  }
  const audio::RawFileOutcome kept = end_with_file(task, end);
  const std::int64_t id = kept.action == audio::RawFileAction::kKeepAsWav ? end.entry_id : 0;
  if (id > 0) {
    context_.events.emit("history-changed", json(nullptr));
    emit_status(context_.events, "error", message + " · saved");
  } else {
    emit_status(context_.events, "error", message);
  }
}

audio::RawFileOutcome Controller::end_with_file(Task& task, const audio::RecordingEnd& end) {
  const audio::RawFileOutcome outcome =
      audio::end_recording_file(*task.file, end, context_.data_dir, context_.db, context_.clock);
  // A stored row names its recording until the file has left the pending folder; from here on
  // nothing is left that recovery could store a second time.
  if (end.entry_id > 0) (void)store::forget_recovered(context_.db, task.file->id());
  if (outcome.action == audio::RawFileAction::kQueuePending) {
    context_.events.emit("pending-changed", json(nullptr));
  }
  return outcome;
}

JsonResult meeting_start(Controller& controller) {
  Status started = controller.start_recording(audio::RecordingMode::kMeeting);
  if (!started.ok()) return fail(started.error());
  return json(nullptr);
}

JsonResult meeting_stop(Controller& controller) {
  controller.stop_recording(audio::RecordingMode::kMeeting, audio::StopMode::kFinish);
  return json(nullptr);
}

ShortcutActions shortcut_actions(Controller& controller, audio::RecordingSlot& recording,
                                 Clock& clock, DeliveryContext& delivery,
                                 Guarded<store::Database>& db,
                                 std::function<void()> open_translate_menu) {
  ShortcutActions actions;
  actions.running = [&recording, &clock] { return running_recording(recording, clock); };
  actions.start_recording = [&controller](audio::RecordingMode mode) {
    return controller.start_recording(mode);
  };
  actions.stop_recording = [&controller](std::optional<audio::RecordingMode> filter,
                                         audio::StopMode how) {
    controller.stop_recording(filter, how);
  };
  actions.paste_last = [&delivery, &db] { paste_last(delivery, db); };
  actions.open_translate_menu = std::move(open_translate_menu);
  return actions;
}

}  // namespace murmelo::dictation
