#pragma once

// The peer of the processing, meeting and recovery tests: the local service over TLS with its
// scripted recognizer (from the recognition fixture), a real history database, the settings, the
// recording slot and the recovery flag as the application state holds them, and a runtime whose
// clock skips every pause, so stored audio is fed as fast as the service takes it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/capture.h"
#include "audio/recording_file.h"
#include "base/runtime.h"
#include "dictation/recovery.h"
#include "dictation/transcript_processing.h"
#include "store/entries.h"
#include "store/history.h"
#include "store/history_schema.h"
#include "store/pending.h"
#include "stt/recognition_fixture.h"
#include "support/fake_clock.h"

namespace murmelo::testing {

// Every wait ends at once with its deadline reached: a 15-minute recording is fed in the time the
// service needs to take it, not in 4.5 minutes of 60 ms pauses.
class SkipClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return 1'700'000'000'000 + mono_.load(); }
  std::int64_t monotonic_ms() const override { return mono_.load(); }
  bool wait_until(std::unique_lock<std::mutex>&, std::condition_variable_any&,
                  std::int64_t deadline_ms, const std::function<bool()>& ready,
                  std::stop_token stop = {}) override {
    if (ready() || stop.stop_requested()) return ready();
    std::int64_t now = mono_.load();
    while (now < deadline_ms && !mono_.compare_exchange_weak(now, deadline_ms)) {
    }
    return ready();
  }

 private:
  std::atomic<std::int64_t> mono_{1'000'000};
};

// Passes every event on to the recorder, then lets the test act on it on the emitting thread.
class HookedEvents final : public EventSink {
 public:
  explicit HookedEvents(EventSink& inner) : inner_(inner) {}
  void emit(std::string_view name, const json& payload) override {
    inner_.emit(name, payload);
    std::function<void(std::string_view)> hook;
    {
      std::lock_guard lock(mutex_);
      hook = hook_;
    }
    if (hook) hook(name);
  }
  void set_hook(std::function<void(std::string_view)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
  }

 private:
  EventSink& inner_;
  std::mutex mutex_;
  std::function<void(std::string_view)> hook_;
};

class ProcessingFixture : public RecognitionFixture {
 protected:
  static constexpr std::size_t kSecond = 16'000;

  void SetUp() override {
    RecognitionFixture::SetUp();
    if (HasFatalFailure()) return;
    auto opened = store::Database::open(dir / store::kDatabaseFileName);
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_TRUE(store::prepare_schema(opened.value()).ok());
    db.set(std::move(opened).value());
    runtime = std::make_unique<Runtime>(feed_clock, 2);
  }

  void TearDown() override {
    if (runtime) runtime->shutdown();
  }

  dictation::TextServices services() { return {*client, db, hooked, clock}; }

  dictation::RecoveryContext recovery() {
    return dictation::RecoveryContext{services(), settings,   dir.path(),
                                      recording,  recovering, *runtime};
  }

  // Adds a dictionary entry or snippet; each one is a millisecond newer than the one before.
  void add_entry(store::EntryTable table, const std::string& phrase,
                 const std::string& replacement) {
    clock.advance(Millis(1));
    auto saved =
        store::save_entry(db, table == store::EntryTable::kSnippets ? "snippets" : "dictionary",
                          store::Entry{0, phrase, replacement}, clock);
    ASSERT_TRUE(saved.ok()) << saved.error();
  }

  // A recording made while offline, waiting in the queue: `seconds` of a steady tone.
  store::Meta add_pending(const std::string& kind, double seconds, std::int64_t created,
                          const std::string& app = "Editor",
                          const std::string& category = "documents") {
    clock.advance(Millis(10));  // every recording has its own id
    audio::RecordingFile file = audio::open_recording_file(dir.path(), clock);
    std::size_t left = static_cast<std::size_t>(seconds * kSecond);
    while (left > 0) {
      const std::size_t n = std::min<std::size_t>(left, kSecond);
      file.append_chunk(audio::Chunk(n, 1200));
      left -= n;
    }
    store::Meta meta{file.id(), kind, created, app, category, file.seconds()};
    (void)audio::save_pending(file, meta);
    return meta;
  }

  // A failed history entry with its kept audio (`seconds` of a steady tone, or silence).
  std::int64_t add_failed_entry(const std::string& kind, double seconds, const std::string& app,
                                std::int16_t level = 1200) {
    auto id = store::add_failed_history_entry(
        db, clock, {.kind = kind, .app = app, .category = "other", .seconds = seconds});
    EXPECT_TRUE(id.ok()) << id.error();
    const std::size_t samples = static_cast<std::size_t>(seconds * kSecond);
    std::vector<std::uint8_t> bytes = audio::wav_header(static_cast<std::uint32_t>(samples * 2));
    for (std::size_t i = 0; i < samples; ++i) {
      const auto value = static_cast<std::uint16_t>(level);
      bytes.push_back(static_cast<std::uint8_t>(value & 0xff));
      bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    std::filesystem::create_directories(dir / store::kRecordingsFolder);
    write_file(store::recording_path(dir.path(), id.value()),
               std::string(bytes.begin(), bytes.end()));
    EXPECT_TRUE(store::set_history_audio(db, id.value(), true).ok());
    return id.value();
  }

  // The recognizer answers the next connection with `text` once the audio has ended.
  void say(const std::string& text) {
    recognizer->add_script({local_service::ScriptStep{
        std::nullopt,
        local_service::Reply::message(local_service::tokens_message({{text, true}}, true))}});
  }

  std::vector<store::HistoryItem> history_oldest_first() {
    auto rows = store::query_history(db, {});
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::vector<store::HistoryItem> out(rows->rbegin(), rows->rend());
    return out;
  }

  std::vector<json> polish_bodies() const {
    std::vector<json> out;
    for (const auto& request : service->requests("app/polish")) out.push_back(request.json_body());
    return out;
  }

  // Names of the events the pages would have seen, `status` as "status state/message".
  std::vector<std::string> event_names() const {
    std::vector<std::string> out;
    for (const auto& event : events.events()) {
      if (event.name == "status") {
        out.push_back("status " + event.payload.value("state", "") + "/" +
                      event.payload.value("message", ""));
      } else if (event.name != "transcript") {
        out.push_back(event.name);
      }
    }
    return out;
  }

  FakeClock clock;
  SkipClock feed_clock;
  HookedEvents hooked{events};
  Guarded<store::Database> db;
  Guarded<store::Settings> settings;
  audio::RecordingSlot recording;
  std::atomic<bool> recovering{false};
  std::unique_ptr<Runtime> runtime;
};

}  // namespace murmelo::testing
