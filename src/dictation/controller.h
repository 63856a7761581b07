#pragma once

// The life of one recording: start it (a shortcut or the `meeting_start` command), keep it in the
// recording slot while it runs, stop or cancel it, and run the task that turns its audio into
// text and hands the text on. The slot empties as soon as a recording is stopped while its task
// goes on, so a new recording can start while an earlier one is still transcribing or pasting.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "api/service_client.h"
#include "audio/capture.h"
#include "audio/recording.h"
#include "audio/recording_file.h"
#include "base/clock.h"
#include "base/events.h"
#include "base/guarded.h"
#include "base/json.h"
#include "base/result.h"
#include "base/runtime.h"
#include "dictation/delivery.h"
#include "dictation/recording_end.h"
#include "dictation/shortcuts.h"
#include "platform/audio_devices.h"
#include "platform/foreground_window.h"
#include "store/database.h"
#include "store/settings.h"
#include "stt/recognition.h"
#include "sysaudio/output_mute.h"

namespace murmelo::dictation {

// A stop this soon after the start is a cancel (meetings excepted).
inline constexpr std::int64_t kShortestStopMs = 300;

// What the controller uses of the rest of the program. Everything must outlive the runtime's
// tasks (shut the runtime down before any of it goes).
struct ControllerContext {
  audio::RecordingSlot& recording;
  Guarded<std::shared_ptr<audio::CaptureHandle>>& mic_test;
  Guarded<store::Settings>& settings;
  Guarded<store::Database>& db;
  std::filesystem::path data_dir;
  api::ServiceClient& client;
  EventSink& events;
  Runtime& runtime;  // recording tasks are spawned here
  Clock& clock;      // short-stop rules, file ids, history times, the microphone's start
  std::shared_ptr<platform::AudioDevices> devices;
  platform::ForegroundWindow& foreground;
  DeliveryContext& delivery;
  sysaudio::OutputMute* mute = nullptr;  // none: the output is never muted
  // Feedback tones: "start", "stop", "cancel" (audio::play_sound in the program).
  std::function<void(std::string_view kind)> play_sound;
  std::function<void()> show_main_window;
  std::function<void()> open_translate_menu;
  // The Escape shortcut that cancels a running recording; failures are the callee's to ignore.
  std::function<void()> register_escape;
  std::function<void()> unregister_escape;
  Millis keep_alive = stt::kKeepAliveInterval;
};

// Also what the shortcuts ask of the program (RecordingControl).
class Controller : public RecordingControl {
 public:
  explicit Controller(ControllerContext context) : context_(std::move(context)) {}
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Starts a recording in `mode`, or says why not ("A recording is already running.", "Not signed
  // in.", the microphone's message); the user has been told through `status` already. Can block
  // up to 5 seconds while the microphone comes up, with the slot marked as starting but unlocked;
  // a stop meanwhile cancels the recording as soon as the microphone is up.
  Status start_recording(RecordingKind mode) override;

  // Takes the running recording out of the slot when its mode passes `filter` (nothing: any
  // mode) and stops its capture; a cancel, or a stop within 300 ms of the start, marks it
  // cancelled. Waits for the capture thread.
  void stop_recording(std::optional<RecordingKind> filter, audio::StopMode how) override;

  // What the slot holds now.
  std::optional<RunningRecording> running() override;
  // Delivers the newest dictation of the history again.
  void paste_last() override;
  void open_translate_menu() override;

 private:
  struct Task;
  void run_task(Task& task, std::stop_token stop);
  void finish_text(Task& task, const std::string& transcript, double seconds, std::stop_token stop);
  void finish_transform(Task& task, const std::string& transcript, std::stop_token stop);
  // The recording's end, built once where its task knows how it ended: the cancel flag, read
  // now, overrides `how`. The caller fills in the row once it is written.
  RecordingEnd end_of(const Task& task, RecordingEnd::How how, bool audio_wanted = false) const;
  // Settles the raw file as `end` says; a stored row lets go of its recording here.
  RawFileOutcome settle_recording_file(Task& task, const RecordingEnd& end);
  // Tells the pages when the audio went to the pending queue.
  void announce_if_queued(const RawFileOutcome& kept);
  void finish_offline(Task& task, std::stop_token stop);
  void finish_refused(Task& task, const std::string& message);
  // A task's own stop: leaves alone a newer recording that is in the slot by now.
  void stop_own_recording(const Task& task);
  void stop_taken(audio::Recording recording, audio::StopMode how);
  // What a recording holds besides the microphone: the Escape shortcut and the muted output.
  void release_recording_extras();

  // Threads: start_recording on the shortcut queue or a command's thread; stop_recording there
  // too and on a recording's task (its own stop); run_task and the finish_* steps on the task's
  // thread. Set in the constructor and only read after; the parts it names guard themselves (the
  // slot, settings and database are Guarded, the client, events and runtime are thread-safe).
  ControllerContext context_;
};

// The `meeting_start` command: null, or why no meeting started ("A recording is already running.",
// "Not signed in.", the microphone's message).
JsonResult meeting_start(Controller& controller);

// The `meeting_stop` command: stops a running meeting, if any. Always null.
JsonResult meeting_stop(Controller& controller);

}  // namespace murmelo::dictation
