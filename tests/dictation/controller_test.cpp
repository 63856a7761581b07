#include "dictation/controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dictation/processing_fixture.h"
#include "fakes/fake_audio.h"
#include "fakes/fake_clipboard.h"
#include "fakes/fake_foreground_window.h"
#include "fakes/fake_keyboard.h"
#include "platform/output_volume.h"
#include "store/pending.h"
#include "support/temp_dir.h"
#include "sysaudio/output_mute.h"

namespace murmelo::testing {
namespace {

using local_service::Answer;

// The default output's mute switch, remembering every change.
class FakeOutputVolume final : public platform::OutputVolume {
 public:
  std::optional<bool> is_muted() override {
    std::lock_guard lock(mutex_);
    return muted_;
  }
  Status set_muted(bool muted) override {
    std::lock_guard lock(mutex_);
    muted_ = muted;
    changes_.push_back(muted);
    return {};
  }
  std::vector<bool> changes() {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 private:
  std::mutex mutex_;
  bool muted_ = false;
  std::vector<bool> changes_;
};

// The controller with a microphone the test feeds, the local service with its scripted
// recognizer, a real history database, and fakes for the clipboard, keys and foreground window.
class Controller : public ProcessingFixture {
 protected:
  void SetUp() override {
    ProcessingFixture::SetUp();
    if (HasFatalFailure()) return;
    devices->add_microphone("Desk mic", {16000, 1, platform::SampleFormat::kI16}, "mic");
    devices->set_default_microphone(platform::AudioDevice{"mic", "Desk mic"});
    store::Settings initial;
    initial.polish = false;                // the transcript is delivered as recognized
    initial.mute_while_dictating = false;  // the test of muting turns it on
    settings.set(initial);
    clipboard.hold_text("previous");
    // The paste queue's thread lives until shutdown, so it gets a runtime of its own: `runtime`
    // must be able to go idle. A paste is always awaited by a task of `runtime`.
    queue_runtime = std::make_unique<Runtime>(feed_clock, 1);
    pastes = std::make_unique<SerialQueue>(*queue_runtime);
    delivery = std::make_unique<dictation::DeliveryContext>(dictation::DeliveryContext{
        clipboard, keyboard, foreground, *runtime, *pastes, hooked, feed_clock, 4711});
    controller = std::make_unique<dictation::Controller>(dictation::ControllerContext{
        .recording = recording,
        .mic_test = mic_test,
        .settings = settings,
        .db = db,
        .data_dir = dir.path(),
        .client = *client,
        .events = hooked,
        .runtime = *runtime,
        .clock = clock,
        .devices = devices,
        .foreground = foreground,
        .delivery = *delivery,
        .mute = &mute,
        .play_sound = [this](std::string_view kind) { note(std::string("sound ") += kind); },
        .show_main_window = [this] { note("main window"); },
        .open_translate_menu = [this] { note("menu"); },
        .register_escape = [this] { note("escape on"); },
        .unregister_escape = [this] { note("escape off"); },
    });
  }

  void TearDown() override {
    // A test that failed half-way may leave a recording whose task waits for the end of its audio.
    if (controller) controller->stop_recording(std::nullopt, audio::StopMode::kCancel);
    if (runtime) runtime->wait_idle();
    if (queue_runtime) queue_runtime->shutdown();
    ProcessingFixture::TearDown();
  }

  void note(std::string what) {
    std::lock_guard lock(notes_mutex);
    notes.push_back(std::move(what));
  }
  std::vector<std::string> notes_copy() {
    std::lock_guard lock(notes_mutex);
    return notes;
  }

  // Feeds `seconds` of a steady tone to the running recording, and waits until its capture has
  // passed all of it on: a stop drops what the capture has not yet taken from the device, as it
  // would the last milliseconds of a real microphone. Waiting now and then also keeps chunks to
  // the size a device gives, however fast the test feeds them.
  void speak(double seconds) {
    const std::optional<audio::Recording> running = recording.copy();
    if (!running) return;  // its task has stopped it already (a session refused at once)
    const std::shared_ptr<audio::CaptureHandle> capture = running->capture;
    const std::uint64_t before = capture->delivered_samples();
    const auto total = static_cast<std::uint64_t>(seconds * kSecond);
    std::uint64_t pushed = 0;
    auto passed_on = [&] {
      if (capture->delivered_samples() - before >= pushed) return true;
      // Stopped by its own task (a refused or unreachable transform, the time limit): the rest
      // is not taken.
      const std::optional<audio::Recording> now = recording.copy();
      return !now || now->capture != capture;
    };
    while (pushed < total) {
      const std::uint64_t n = std::min<std::uint64_t>(total - pushed, 1600);
      if (!devices->push("mic", std::vector<std::int16_t>(n, 1200))) return;
      pushed += n;
      if (pushed % (10 * kSecond) == 0) {
        ASSERT_TRUE(eventually(passed_on));
      }
    }
    ASSERT_TRUE(eventually(passed_on));
  }

  // Starts, speaks, lets `ms` pass and stops.
  void record(RecordingKind mode, double seconds, int ms) {
    ASSERT_TRUE(controller->start_recording(mode).ok());
    ASSERT_NO_FATAL_FAILURE(speak(seconds));
    clock.advance(Millis(ms));
    controller->stop_recording(mode, audio::StopMode::kFinish);
  }

  // Waits for the recording task to end with one of the final states.
  void settle(Millis limit = Millis(5000)) {
    ASSERT_TRUE(eventually(
        [this] {
          for (const std::string& status : events.statuses()) {
            for (const char* final : {"done/", "idle/", "error/", "offline/saved"}) {
              if (status.starts_with(final)) return true;
            }
          }
          return false;
        },
        limit));
    runtime->wait_idle();
  }

  std::shared_ptr<FakeAudioDevices> devices = std::make_shared<FakeAudioDevices>();
  Guarded<std::shared_ptr<audio::CaptureHandle>> mic_test;
  FakeClipboard clipboard;
  FakeKeyboard keyboard;
  FakeForegroundWindow foreground;
  std::unique_ptr<Runtime> queue_runtime;
  std::unique_ptr<SerialQueue> pastes;
  std::unique_ptr<dictation::DeliveryContext> delivery;
  FakeOutputVolume volume;
  sysaudio::OutputMute mute{volume, clock};
  std::mutex notes_mutex;
  std::vector<std::string> notes;
  std::unique_ptr<dictation::Controller> controller;
};

TEST_F(Controller, ADictationFromShortcutToPastedText) {
  // A microphone test running at the start is stopped.
  audio::ChunkChannel test_chunks = make_channel<audio::Chunk>();
  auto test =
      audio::start_capture(devices, "", audio::CaptureSources::kMicrophone, test_chunks, clock);
  ASSERT_TRUE(test.ok()) << test.error();
  mic_test.set(test.value());

  foreground.set(platform::WindowInfo{"Inbox - Thunderbird", "thunderbird"});
  say("hello world");
  record(RecordingKind::kDictation, 1.0, 1000);
  settle();

  EXPECT_EQ(mic_test.copy(), nullptr);
  EXPECT_TRUE(test_chunks->closed());
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"listening/", "transcribing/", "done/"}));
  // The row is written while the text is pasted, but "done" still comes once it is there.
  const std::vector<std::string> names = event_names();
  EXPECT_LT(std::ranges::find(names, "history-changed"), std::ranges::find(names, "status done/"));
  EXPECT_EQ(notes_copy(),
            (std::vector<std::string>{"escape on", "sound start", "escape off", "sound stop"}));
  auto rows = history_oldest_first();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "dictation");
  EXPECT_EQ(rows[0].text, "hello world");
  EXPECT_EQ(rows[0].app, "thunderbird");
  EXPECT_DOUBLE_EQ(rows[0].seconds, 1.0);
  EXPECT_TRUE(rows[0].audio);
  EXPECT_TRUE(std::filesystem::exists(store::recording_path(dir.path(), rows[0].id)));
  EXPECT_EQ(clipboard.writes(), (std::vector<std::string>{"hello world", "previous"}));
  EXPECT_FALSE(recording.copy().has_value());
}

TEST_F(Controller, AStopWithin300MsIsACancel) {
  struct Case {
    int ms;
    std::vector<std::string> statuses;
    std::size_t rows;
  };
  const Case cases[] = {
      {299, {"listening/", "idle/"}, 0},
      {300, {"listening/", "transcribing/", "done/"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    events.clear();
    clock.advance(Millis(1000));
    say("quick");
    record(RecordingKind::kDictation, 0.3, c.ms);
    settle();
    EXPECT_EQ(events.statuses(), c.statuses);
    EXPECT_EQ(notes_copy().back(), "sound stop");
    EXPECT_EQ(history_oldest_first().size(), c.rows);
  }
}

TEST_F(Controller, ATranslateTapOpensTheMenuAndAShortMeetingIsKept) {
  // An empty `translate_to` means English.
  record(RecordingKind::kTranslate, 0.1, 100);
  settle();
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"listening/translate:en", "idle/"}));
  // The menu instead of a sound.
  EXPECT_EQ(notes_copy(),
            (std::vector<std::string>{"escape on", "sound start", "escape off", "menu"}));

  events.clear();
  clock.advance(Millis(1000));
  say("we met");
  ASSERT_TRUE(dictation::meeting_start(*controller).ok());
  ASSERT_NO_FATAL_FAILURE(speak(0.1));
  clock.advance(Millis(100));
  ASSERT_TRUE(dictation::meeting_stop(*controller).ok());
  settle();
  EXPECT_EQ(events.statuses(),
            (std::vector<std::string>{"listening/meeting", "transcribing/", "done/meeting"}));
  auto rows = history_oldest_first();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "meeting");
  EXPECT_EQ(rows[0].text, "we met");
  // A meeting has no Escape to register, and its stop sounds like any other.
  const std::vector<std::string> notes = notes_copy();
  ASSERT_GE(notes.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(notes.begin() + 4, notes.end()),
            (std::vector<std::string>{"sound start", "escape off", "sound stop"}));
}

TEST_F(Controller, ANewRecordingStartsWhileThePreviousOneIsStillAtWork) {
  // The first dictation's paste holds on until the second recording has been made.
  std::mutex mutex;
  std::condition_variable second_made;
  bool made = false;
  int pastes = 0;
  keyboard.on_call([&](const std::string& call) {
    if (call != "press Control") return;
    std::unique_lock lock(mutex);
    if (pastes++ == 0) second_made.wait_for(lock, std::chrono::seconds(10), [&] { return made; });
  });
  say("first");
  say("second");
  record(RecordingKind::kDictation, 0.5, 500);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(mutex);
    return pastes == 1;
  }));
  // The slot emptied at the stop, so the next start is not refused.
  clock.advance(Millis(10));
  record(RecordingKind::kDictation, 0.5, 500);
  {
    std::lock_guard lock(mutex);
    made = true;
  }
  second_made.notify_all();
  ASSERT_TRUE(eventually(
      [this] { return std::ranges::count(events.statuses(), std::string("done/")) == 2; }));
  runtime->wait_idle();

  const std::vector<std::string> statuses = events.statuses();
  ASSERT_GE(statuses.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(statuses.begin(), statuses.begin() + 3),
            (std::vector<std::string>{"listening/", "transcribing/", "listening/"}));
  std::vector<std::string> texts;
  for (const auto& row : history_oldest_first()) texts.push_back(row.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "second"}));
}

TEST_F(Controller, ADictationAtTheSessionsLimitStopsItself) {
  service->set_max_seconds(6);  // 5 s of audio per session
  say("a long thought");
  ASSERT_TRUE(controller->start_recording(RecordingKind::kDictation).ok());
  clock.advance(Millis(6000));
  ASSERT_NO_FATAL_FAILURE(speak(6.0));
  settle();
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"listening/", "transcribing/", "done/"}));
  // Stopped as the user would have: Escape and the stop sound, the slot empty.
  EXPECT_EQ(notes_copy(),
            (std::vector<std::string>{"escape on", "sound start", "escape off", "sound stop"}));
  EXPECT_FALSE(recording.copy().has_value());
  auto rows = history_oldest_first();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].text, "a long thought");
  // The chunk that reaches the limit still counts, however long it is.
  EXPECT_GE(rows[0].seconds, 5.0);
  EXPECT_LE(rows[0].seconds, 6.0);
}

TEST_F(Controller, OfflineDictationsAreQueuedFromHalfASecond) {
  struct Case {
    double seconds;
    const char* final;
    std::size_t pending;
  };
  for (const Case& c : {Case{0.4, "idle/", 0}, Case{0.5, "offline/saved", 1}}) {
    SCOPED_TRACE(c.seconds);
    events.clear();
    clock.advance(Millis(1000));
    service->queue_answer("app/session", Answer::json_answer(503, {{"error", "Down."}}));
    record(RecordingKind::kDictation, c.seconds, 1000);
    settle();
    EXPECT_EQ(events.statuses(), (std::vector<std::string>{"listening/", c.final}));
    EXPECT_EQ(store::list_pending(dir.path()).size(), c.pending);
  }
  EXPECT_EQ(event_names().back(), "pending-changed");
  const std::vector<store::Meta> pending = store::list_pending(dir.path());
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].kind, "dictation");
  EXPECT_DOUBLE_EQ(pending[0].seconds, 0.5);
}

TEST_F(Controller, TransformOfflineEmptyAndAnswered) {
  keyboard.on_call([this](const std::string& call) {
    if (call == "click C") clipboard.hold_text("some long text");
  });
  service->queue_answer("app/session", Answer::json_answer(503, {{"error", "Down."}}));
  record(RecordingKind::kTransform, 1.0, 1000);
  settle();
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"listening/transform", "error/offline"}));
  EXPECT_TRUE(store::list_pending(dir.path()).empty());

  events.clear();
  clock.advance(Millis(1000));
  say("make it short");
  service->queue_answer("app/transform", Answer::json_answer(200, {{"text", "  "}}));
  record(RecordingKind::kTransform, 1.0, 1000);
  settle();
  EXPECT_EQ(events.statuses().back(), "error/The rewrite came back empty.");
  EXPECT_TRUE(history_oldest_first().empty());

  events.clear();
  clock.advance(Millis(1000));
  say("make it short");
  service->queue_answer("app/transform", Answer::json_answer(200, {{"text", "Short."}}));
  record(RecordingKind::kTransform, 1.0, 1000);
  settle();
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"listening/transform", "transcribing/",
                                                         "transcribing/", "done/"}));
  auto rows = history_oldest_first();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].kind, "transform");
  EXPECT_EQ(rows[0].raw, "make it short\n\nsome long text");
  EXPECT_EQ(clipboard.writes().back(), "previous");
  EXPECT_EQ(service->requests("app/transform").back().json_body().value("text", ""),
            "some long text");
}

TEST_F(Controller, RefusedSessions) {
  // At the start: the audio that went into the file while the session was asked for is kept as
  // a failed entry, to retry once the account allows it.
  service->queue_answer(
      "app/session", Answer::json_answer(403, {{"error", "No minutes left."}}).after(Millis(400)));
  record(RecordingKind::kDictation, 1.0, 1000);
  settle();
  runtime->wait_idle();
  EXPECT_EQ(events.statuses().back(), "error/No minutes left. · saved");
  auto refused = history_oldest_first();
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].kind, "dictation");
  EXPECT_TRUE(refused[0].failed);

  // At a later meeting segment: the meeting so far becomes a failed entry with its audio.
  events.clear();
  clock.advance(Millis(1000));
  service->set_max_seconds(6);  // segments of 5 s
  say("first part");
  service->queue_answer("app/session", Answer::usual());
  service->queue_answer("app/session", Answer::json_answer(403, {{"error", "No minutes left."}}));
  ASSERT_TRUE(controller->start_recording(RecordingKind::kMeeting).ok());
  clock.advance(Millis(6000));
  ASSERT_NO_FATAL_FAILURE(speak(6.0));
  ASSERT_TRUE(eventually([this] {
    auto statuses = events.statuses();
    return !statuses.empty() && statuses.back().starts_with("error/");
  }));
  runtime->wait_idle();
  EXPECT_EQ(events.statuses().back(), "error/No minutes left. · saved");
  EXPECT_FALSE(recording.copy().has_value());
  auto rows = history_oldest_first();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].kind, "meeting");
  EXPECT_TRUE(rows[1].failed);
  EXPECT_TRUE(rows[1].audio);
}

TEST_F(Controller, EmptyTranscriptAndHistoryOff) {
  say("");
  record(RecordingKind::kDictation, 1.0, 1000);
  settle();
  EXPECT_EQ(events.statuses().back(), "idle/");
  EXPECT_EQ(clipboard.writes().size(), 0u);

  events.clear();
  clock.advance(Millis(1000));
  settings.with([](store::Settings& s) { s.save_history = false; });
  say("not kept");
  record(RecordingKind::kDictation, 1.0, 1000);
  settle();
  EXPECT_EQ(events.statuses().back(), "done/");
  EXPECT_TRUE(history_oldest_first().empty());
  EXPECT_EQ(clipboard.writes().front(), "not kept");
  // No file is left behind in either case.
  EXPECT_TRUE(std::filesystem::is_empty(dir / "pending"));
}

TEST_F(Controller, TheOutputIsMutedAQuarterSecondIntoADictationButNeverDuringAMeeting) {
  settings.with([](store::Settings& s) { s.mute_while_dictating = true; });
  say("quiet please");
  ASSERT_TRUE(controller->start_recording(RecordingKind::kDictation).ok());
  // The delayed mute waits on the test's clock: move it on until the output goes quiet.
  ASSERT_TRUE(eventually([&] {
    clock.advance(Millis(10));
    return !volume.changes().empty();
  }));
  const std::optional<audio::Recording> running = recording.copy();
  ASSERT_TRUE(running);
  EXPECT_GE(clock.monotonic_ms() - running->started_ms, 250);
  ASSERT_NO_FATAL_FAILURE(speak(1.0));
  clock.advance(Millis(1000));
  controller->stop_recording(RecordingKind::kDictation, audio::StopMode::kFinish);
  // The stop puts the sound back at once, before the text is pasted.
  EXPECT_EQ(volume.changes(), (std::vector<bool>{true, false}));
  settle();
  EXPECT_EQ(events.statuses().back(), "done/");

  events.clear();
  say("minutes");
  ASSERT_TRUE(dictation::meeting_start(*controller).ok());
  ASSERT_NO_FATAL_FAILURE(speak(1.0));
  clock.advance(Millis(1000));
  ASSERT_TRUE(dictation::meeting_stop(*controller).ok());
  settle();
  EXPECT_EQ(events.statuses().back(), "done/meeting");
  EXPECT_EQ(volume.changes(), (std::vector<bool>{true, false}));
}

TEST_F(Controller, AMeetingOverHalfAnHourKeepsNoAudio) {
  service->set_max_seconds(4000);  // one session
  say("a long meeting");
  ASSERT_TRUE(dictation::meeting_start(*controller).ok());
  ASSERT_NO_FATAL_FAILURE(speak(1801));
  clock.advance(Millis(1801 * 1000));
  ASSERT_TRUE(dictation::meeting_stop(*controller).ok());
  settle(Millis(60'000));  // half an hour of audio still goes to the service, slowly under wine
  EXPECT_EQ(events.statuses().back(), "done/meeting");
  auto rows = history_oldest_first();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(rows[0].seconds, 1801);
  EXPECT_FALSE(rows[0].audio);
  EXPECT_FALSE(std::filesystem::exists(store::recording_path(dir.path(), rows[0].id)));
  EXPECT_TRUE(std::filesystem::is_empty(dir / "pending"));
}

TEST_F(Controller, QuittingWhileRecordingKeepsTheAudioInTheQueue) {
  foreground.set(platform::WindowInfo{"Inbox - Thunderbird", "thunderbird"});
  say("never heard");
  ASSERT_TRUE(controller->start_recording(RecordingKind::kDictation).ok());
  ASSERT_NO_FATAL_FAILURE(speak(1.0));
  clock.advance(Millis(1000));  // long past the start: no stop at this point is a quick tap
  runtime->shutdown();          // the program quits with the microphone still on

  EXPECT_FALSE(recording.copy().has_value());
  EXPECT_TRUE(history_oldest_first().empty());
  const std::vector<store::Meta> pending = store::list_pending(dir.path());
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].kind, "dictation");
  EXPECT_EQ(pending[0].app, "thunderbird");
  EXPECT_DOUBLE_EQ(pending[0].seconds, 1.0);
}

TEST_F(Controller, BeforeTheSessionAnswersTheAudioIsInAFileThatACrashLeavesToTheNextStart) {
  foreground.set(platform::WindowInfo{"Inbox - Thunderbird", "thunderbird"});
  service->queue_answer("app/session", Answer::usual().after(Millis(60'000)));
  ASSERT_TRUE(dictation::meeting_start(*controller).ok());
  ASSERT_NO_FATAL_FAILURE(speak(2.0));
  // The recording's task opens the file on a thread of its own, perhaps only after the speech.
  std::filesystem::path raw;
  ASSERT_TRUE(eventually([&] {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir / "pending", error)) {
      if (entry.path().extension() == ".pcm") raw = entry.path();
    }
    return !raw.empty();
  }));
  // At least the first second is on disk while the service has still not answered.
  ASSERT_TRUE(eventually([&] { return std::filesystem::file_size(raw) >= 32'000; }));
  ASSERT_TRUE(service->sessions().empty());

  // What a kill at this moment leaves behind, the next start makes a pending item of.
  TempDir after_crash;
  std::filesystem::create_directories(after_crash / "pending");
  for (const char* extension : {".pcm", ".start"}) {
    std::filesystem::path file = raw;
    file.replace_extension(extension);
    std::filesystem::copy_file(file, after_crash / "pending" / file.filename());
  }
  const auto adopted = audio::adopt_interrupted_recordings(after_crash.path(), clock);
  ASSERT_EQ(adopted.size(), 1u);
  EXPECT_EQ(adopted[0].kind, "meeting");
  EXPECT_GE(adopted[0].seconds, 1.0);
  EXPECT_EQ(store::list_pending(after_crash.path()), adopted);

  // Quitting instead does not wait for the service, and keeps all of it.
  runtime->shutdown();
  const std::vector<store::Meta> pending = store::list_pending(dir.path());
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].kind, "meeting");
  EXPECT_DOUBLE_EQ(pending[0].seconds, 2.0);
}

TEST_F(Controller, RecordingsWhoseRowsCannotBeWrittenWaitInTheQueue) {
  db.with([](store::Database& d) {
    ASSERT_TRUE(d.exec("CREATE TRIGGER full BEFORE INSERT ON history BEGIN "
                       "SELECT RAISE(ABORT, 'database or disk is full'); END;")
                    .ok());
  });
  foreground.set(platform::WindowInfo{"Inbox - Thunderbird", "thunderbird"});
  say("words to keep");
  record(RecordingKind::kDictation, 1.0, 1000);
  settle();
  // The text still reaches the application; the audio waits for a row.
  EXPECT_EQ(clipboard.writes().front(), "words to keep");

  events.clear();
  clock.advance(Millis(1000));
  say("minutes to keep");
  ASSERT_TRUE(dictation::meeting_start(*controller).ok());
  ASSERT_NO_FATAL_FAILURE(speak(1.0));
  clock.advance(Millis(1000));
  ASSERT_TRUE(dictation::meeting_stop(*controller).ok());
  settle();

  // A refused meeting segment whose failed entry cannot be written.
  events.clear();
  clock.advance(Millis(1000));
  service->set_max_seconds(6);
  say("first part");
  service->queue_answer("app/session", Answer::usual());
  service->queue_answer("app/session", Answer::json_answer(403, {{"error", "No minutes left."}}));
  ASSERT_TRUE(controller->start_recording(RecordingKind::kMeeting).ok());
  clock.advance(Millis(6000));
  ASSERT_NO_FATAL_FAILURE(speak(6.0));
  settle();
  EXPECT_EQ(events.statuses().back(), "error/No minutes left.");

  EXPECT_TRUE(history_oldest_first().empty());
  const std::vector<store::Meta> pending = store::list_pending(dir.path());
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(pending[0].kind, "dictation");
  EXPECT_EQ(pending[0].app, "thunderbird");
  EXPECT_DOUBLE_EQ(pending[0].seconds, 1.0);
  EXPECT_EQ(pending[1].kind, "meeting");
  EXPECT_DOUBLE_EQ(pending[1].seconds, 1.0);
  EXPECT_EQ(pending[2].kind, "meeting");
  EXPECT_GE(pending[2].seconds, 5.0);
}

TEST_F(Controller, ACrashJustAfterThePasteLeavesTheWordsToRecoverOnce) {
  // The paste does not wait for the history row. A crash at the paste keystroke finds the row not
  // written yet (another writer holds the database), or written while the recording is still in
  // the pending folder; the next start must end up with the words in the history, once.
  db.with([](store::Database& d) {
    // Keeps the row's note of its recording, as a crash before the recording left would.
    ASSERT_TRUE(
        d.exec("CREATE TRIGGER kept BEFORE DELETE ON recovered BEGIN SELECT RAISE(IGNORE); END;")
            .ok());
  });
  struct Case {
    const char* words;
    bool row_written;
  };
  for (const Case& c : {Case{"before the row", false}, Case{"after the row", true}}) {
    SCOPED_TRACE(c.words);
    clock.advance(Millis(1000));
    const std::filesystem::path database = dir / store::kDatabaseFileName;
    auto other_writer = store::Database::open(database);
    ASSERT_TRUE(other_writer.ok()) << other_writer.error();
    ASSERT_TRUE(other_writer->exec("BEGIN IMMEDIATE").ok());

    TempDir after_crash;
    std::filesystem::create_directories(after_crash / "pending");
    std::atomic<bool> copied{false};
    keyboard.on_call([&](const std::string& call) {
      if (call != "press Control" || copied.load()) return;
      for (const auto& file : std::filesystem::directory_iterator(dir / "pending")) {
        std::filesystem::copy_file(file.path(), after_crash / "pending" / file.path().filename());
      }
      if (!c.row_written)
        std::filesystem::copy_file(database, after_crash / store::kDatabaseFileName);
      copied.store(true);
    });
    say(c.words);
    // Under the 32 kB that the raw file's writer buffers: only what is flushed reaches the disk.
    record(RecordingKind::kDictation, 0.9, 1000);
    ASSERT_TRUE(eventually([&] { return copied.load(); }));
    ASSERT_TRUE(other_writer->exec("ROLLBACK").ok());
    settle();
    keyboard.on_call({});
    EXPECT_EQ(clipboard.writes().back(), "previous");
    if (c.row_written) {
      db.with([&](store::Database&) {
        std::filesystem::copy_file(database, after_crash / store::kDatabaseFileName);
      });
    }

    // The next start.
    auto reopened = store::Database::open(after_crash / store::kDatabaseFileName);
    ASSERT_TRUE(reopened.ok()) << reopened.error();
    ASSERT_TRUE(store::prepare_schema(reopened.value()).ok());
    Guarded<store::Database> after_db;
    after_db.set(std::move(reopened).value());
    ASSERT_EQ(audio::adopt_interrupted_recordings(after_crash.path(), clock).size(), 1u);
    say(c.words);
    dictation::RecoveryContext next_start{{*client, after_db, hooked, clock},
                                          settings,
                                          after_crash.path(),
                                          recording,
                                          recovering,
                                          *runtime};
    EXPECT_EQ(dictation::recover_pending(next_start).end, dictation::PassEnd::kQueueEmpty);
    auto rows = store::query_history(after_db, {.text = c.words});
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows->size(), 1u);
    EXPECT_TRUE(store::list_pending(after_crash.path()).empty());
  }
}

TEST_F(Controller, StartIsRefusedWhenBusyWithoutAMicrophoneOrSignedOut) {
  ASSERT_TRUE(controller->start_recording(RecordingKind::kDictation).ok());
  auto busy = dictation::meeting_start(*controller);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error(), "A recording is already running.");
  // Not a meeting: meeting_stop leaves it running, but lets go of Escape and the output.
  ASSERT_TRUE(dictation::meeting_stop(*controller).ok());
  EXPECT_TRUE(recording.copy().has_value());
  controller->stop_recording(std::nullopt, audio::StopMode::kCancel);
  settle();
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"listening/", "idle/"}));
  EXPECT_EQ(notes_copy(), (std::vector<std::string>{"escape on", "sound start", "escape off",
                                                    "escape off", "sound cancel"}));

  events.clear();
  devices->fail_open("mic", "The device is busy.");
  Status no_mic = controller->start_recording(RecordingKind::kDictation);
  ASSERT_FALSE(no_mic.ok());
  EXPECT_EQ(no_mic.error(), "The device is busy.");
  EXPECT_EQ(events.statuses(), (std::vector<std::string>{"error/The device is busy."}));
  EXPECT_FALSE(recording.copy().has_value());

  credentials.set(std::nullopt);
  Status signed_out = controller->start_recording(RecordingKind::kDictation);
  ASSERT_FALSE(signed_out.ok());
  EXPECT_EQ(signed_out.error(), "Not signed in.");
  EXPECT_EQ(events.statuses().back(), "signed_out/Sign in to start dictating.");
  EXPECT_EQ(notes_copy().back(), "main window");
}

}  // namespace
}  // namespace murmelo::testing
