/*
 * Tests what becomes of a finished recording's raw capture. raw_file_action maps how the recording
 * ended, its kind, its history row, the audio settings and its length to discard, keep as WAV or
 * queue as pending; end_recording_file carries that decision out on real files and a real history
 * database. The table test pins every decision, with length limits checked one sample either side.
 * The file tests check the WAV size, the entry's audio flag, the fallback when the WAV cannot be
 * written, and what is left in the pending folder.
 */
#include "dictation/recording_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "store/history.h"
#include "store/history_schema.h"
#include "store/pending.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace murmelo::dictation {
namespace {

using murmelo::testing::FakeClock;
using murmelo::testing::TempDir;
using murmelo::testing::write_file;

// A recognisable signal: a ramp through the whole range, so order and sign both matter.
std::vector<std::int16_t> signal(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Multiplying by 7919 and wrapping through uint16 spreads values over the full int16 range
    // with both signs: i = 1 gives 7919, i = 5 gives 39595, which becomes -25941 as int16.
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(i * 7919));
  }
  return samples;
}

void append_in_chunks(audio::RecordingFile& file, const std::vector<std::int16_t>& samples,
                      std::size_t chunk) {
  // Slices of at most chunk samples, the last one taking the remainder: 8000 samples in chunks of
  // 320 make 25 full appends, 7999 make 24 full ones plus one of 319.
  for (std::size_t at = 0; at < samples.size(); at += chunk) {
    file.append_chunk(std::span(samples).subspan(at, std::min(chunk, samples.size() - at)));
  }
}

// entry is the history row id, 0 for none; audio_wanted is derived from keep_audio and
// save_history so a case can switch either off.
RecordingEnd ending(RecordingEnd::How how, RecordingKind mode, std::int64_t entry = 0,
                    bool keep_audio = true, bool save_history = true) {
  store::Settings settings;
  settings.keep_audio = keep_audio;
  settings.save_history = save_history;
  RecordingEnd end;
  end.how = how;
  end.mode = mode;
  end.row = entry;
  end.audio_wanted = audio_wanted(settings);
  return end;
}

TEST(RecordingEnding, EveryRowOfTheTable) {
  using enum RecordingEnd::How;
  using enum RecordingKind;
  using enum RawFileAction;
  // Each lambda changes one field of a prepared ending, so a case can be cancelled, have nothing
  // said, or have an unwritten row while keeping its other settings.
  auto cancelled = [](RecordingEnd end) {
    end.how = kCancelled;
    return end;
  };
  auto empty = [](RecordingEnd end) {
    end.how = kNothingSaid;
    return end;
  };
  auto unstored = [](RecordingEnd end) {
    // row holds an error instead of an id, meaning the history row could not be written; the cases
    // then expect the audio queued as pending from half a second on, even with keep_audio off,
    // unless cancelled or nothing was said.
    end.row = fail("The database is busy.");
    return end;
  };
  struct Case {
    const char* name;
    RecordingEnd end;
    double seconds;
    RawFileAction action;
  };
  // At 16000 samples a second, 1800.0000625 s is 1800 s plus one sample and is no longer kept, and
  // 0.4999375 s is one sample under half a second and is discarded. Refused recordings with a
  // failed entry are kept as WAV even with both settings off and at 7200 s.
  const std::vector<Case> cases = {
      {"cancelled", ending(kCancelled, kDictation, 5), 10, kDiscard},
      {"cancelled meeting", ending(kCancelled, kMeeting, 5), 10, kDiscard},
      {"empty transcript", empty(ending(kText, kDictation, 5)), 10, kDiscard},
      {"transform", ending(kText, kTransform, 5), 10, kDiscard},
      {"dictation stored, keep and save on", ending(kText, kDictation, 5), 0.1, kKeepAsWav},
      {"dictation not stored", ending(kText, kDictation, 0), 10, kDiscard},
      {"dictation with keep_audio off", ending(kText, kDictation, 5, false, true), 10, kDiscard},
      {"dictation with save_history off", ending(kText, kDictation, 5, true, false), 10, kDiscard},
      {"meeting of 1800 s", ending(kText, kMeeting, 5), 1800, kKeepAsWav},
      {"meeting of 1801 s", ending(kText, kMeeting, 5), 1801, kDiscard},
      {"meeting just over 1800 s", ending(kText, kMeeting, 5), 1800.0000625, kDiscard},
      {"meeting with keep_audio off", ending(kText, kMeeting, 5, false, true), 60, kDiscard},
      {"refused, failed entry stored", ending(kRefused, kDictation, 8, false, false), 0.5,
       kKeepAsWav},
      {"refused meeting of any length", ending(kRefused, kMeeting, 8, false, true), 7200,
       kKeepAsWav},
      {"refused, under 0.5 s", ending(kRefused, kDictation, 8), 0.4999375, kDiscard},
      {"refused transform", ending(kRefused, kTransform, 8), 10, kDiscard},
      {"refused but cancelled", cancelled(ending(kRefused, kDictation, 8)), 10, kDiscard},
      {"refused, no failed entry", ending(kRefused, kDictation, 0), 10, kDiscard},
      {"offline dictation of 0.5 s", ending(kUnreachable, kDictation), 0.5, kQueuePending},
      {"offline meeting of three hours", ending(kUnreachable, kMeeting), 10'800, kQueuePending},
      {"offline dictation of 0.4 s", ending(kUnreachable, kDictation), 0.4, kDiscard},
      {"offline transform", ending(kUnreachable, kTransform), 10, kDiscard},
      {"offline but cancelled", cancelled(ending(kUnreachable, kMeeting)), 10, kDiscard},
      // The history row could not be written: the audio waits for a later try.
      {"dictation whose row failed", unstored(ending(kText, kDictation, 0, false, true)), 0.5,
       kQueuePending},
      {"meeting whose row failed", unstored(ending(kText, kMeeting, 0, false, true)), 7200,
       kQueuePending},
      {"row failed, under 0.5 s", unstored(ending(kText, kDictation)), 0.4, kDiscard},
      {"row failed, nothing said", empty(unstored(ending(kText, kDictation))), 10, kDiscard},
      {"row failed, but cancelled", cancelled(unstored(ending(kText, kDictation))), 10, kDiscard},
      {"failed entry not written", unstored(ending(kRefused, kMeeting)), 10, kQueuePending},
  };
  // Each case names itself in the failure message, since the loop has no SCOPED_TRACE.
  for (const Case& c : cases) {
    EXPECT_EQ(raw_file_action(c.end, c.seconds), c.action) << c.name;
  }
}

class RecordingEndingFiles : public ::testing::Test {
 protected:
  // Opens a real history database in the test's temporary folder and prepares its schema, as
  // end_recording_file writes the audio flag and failed entries into it.
  RecordingEndingFiles() {
    auto db = store::Database::open(dir_ / store::kDatabaseFileName);
    EXPECT_TRUE(db.ok()) << db.error();
    EXPECT_TRUE(db->exec("PRAGMA synchronous=OFF").ok());  // a test needs no durability
    EXPECT_TRUE(store::prepare_schema(*db).ok());
    db_.set(std::move(db).value());
  }

  // Stores an ordinary dictation entry with history on and returns its id, or 0 if storing failed.
  std::int64_t add_entry() {
    auto id = store::add_history_entry(db_, clock_, store::HistoryKeeping::kOn,
                                       {.kind = "dictation", .text = "hello", .raw = "hello"});
    EXPECT_TRUE(id.ok());
    return id.value_or(0);
  }

  // True only when the entry exists and its audio flag is set; a missing entry or a failed query
  // reads as false.
  bool audio_flag(std::int64_t id) {
    auto item = store::history_entry(db_, id);
    return item.ok() && item->has_value() && (*item)->audio;
  }

  audio::RecordingFile open() { return audio::open_recording_file(dir_.path(), clock_); }
  // The name comes from the clock's current time; the tests that use it leave the clock where
  // open() found it, so it names the raw file of the recording just opened, as the sample check in
  // the pending test confirms.
  std::filesystem::path raw_path() const {
    return store::pending_folder(dir_.path()) / (std::to_string(clock_.now_ms()) + ".pcm");
  }

  TempDir dir_;
  // A fixed start time keeps file ids and created times predictable; tests advance it where they
  // need a new one.
  FakeClock clock_{1'700'000'000'123};
  Guarded<store::Database> db_;
};

TEST_F(RecordingEndingFiles, KeptDictationSetsTheAudioFlag) {
  const std::int64_t id = add_entry();
  audio::RecordingFile file = open();
  file.append_chunk(signal(16'000));
  const auto done =
      end_recording_file(file, ending(RecordingEnd::How::kText, RecordingKind::kDictation, id),
                         dir_.path(), db_, clock_);
  EXPECT_EQ(done.action, RawFileAction::kKeepAsWav);
  EXPECT_TRUE(done.audio_kept);
  // 16000 samples at two bytes each plus the 44-byte WAV header give 32044 bytes.
  EXPECT_EQ(std::filesystem::file_size(store::recording_path(dir_.path(), id)), 32'044u);
  EXPECT_TRUE(audio_flag(id));
  EXPECT_FALSE(std::filesystem::exists(raw_path()));
}

TEST_F(RecordingEndingFiles, AFailedWavLeavesTheFlagUnset) {
  const std::int64_t id = add_entry();
  // A plain file where the recordings folder should be makes the WAV impossible to write.
  write_file(dir_ / store::kRecordingsFolder, "not a folder");
  audio::RecordingFile file = open();
  file.append_chunk(signal(16'000));
  const auto done =
      end_recording_file(file, ending(RecordingEnd::How::kText, RecordingKind::kDictation, id),
                         dir_.path(), db_, clock_);
  // The decision stays kKeepAsWav, but audio_kept reports the failure, the flag stays unset and
  // the raw file is still removed.
  EXPECT_EQ(done.action, RawFileAction::kKeepAsWav);
  EXPECT_FALSE(done.audio_kept);
  EXPECT_FALSE(audio_flag(id));
  EXPECT_FALSE(std::filesystem::exists(raw_path()));
}

TEST_F(RecordingEndingFiles, AFailedEntryWhoseWavCannotBeWrittenBecomesAPendingItem) {
  auto failed = store::add_failed_history_entry(
      db_, clock_, {.kind = "meeting", .app = "", .category = "other", .seconds = 1});
  ASSERT_TRUE(failed.ok());
  write_file(dir_ / store::kRecordingsFolder, "not a folder");
  audio::RecordingFile file = open();
  file.append_chunk(signal(16'000));
  // A refused meeting with a failed entry would be kept as WAV; the blocked recordings folder
  // makes it fall back to a pending item instead.
  RecordingEnd end = ending(RecordingEnd::How::kRefused, RecordingKind::kMeeting, *failed);
  end.category = "other";
  const auto done = end_recording_file(file, end, dir_.path(), db_, clock_);
  EXPECT_EQ(done.action, RawFileAction::kQueuePending);
  const auto items = store::list_pending(dir_.path());
  ASSERT_EQ(items.size(), 1u);
  // The pending metadata takes the kind from the ending's mode, the created time from the clock at
  // the end, the ending's app and category, and 1.0 s from the 16000 samples.
  EXPECT_EQ(items[0], (store::Meta{file.id(), "meeting", clock_.now_ms(), "", "other", 1.0}));
  // The raw samples survive unchanged, in order and sign, as the pending item's audio.
  EXPECT_EQ(audio::read_raw_samples(raw_path()), signal(16'000));
  // The entry that could never be retried is gone; the pending item will become a whole one.
  auto entry = store::history_entry(db_, *failed);
  ASSERT_TRUE(entry.ok());
  EXPECT_FALSE(entry->has_value());
}

TEST_F(RecordingEndingFiles, OfflineRecordingsBecomePendingItemsOnlyFromHalfASecond) {
  struct Case {
    std::size_t samples;
    bool queued;
  };
  // Half a second is 8000 samples: 6400 (0.4 s) and 7999 are dropped, 8000 is queued.
  for (const Case& c : {Case{6'400, false}, Case{7'999, false}, Case{8'000, true}}) {
    SCOPED_TRACE(c.samples);
    // Moving a minute on per case gives each recording its own file id.
    clock_.advance(Millis(60'000));
    audio::RecordingFile file = open();
    append_in_chunks(file, signal(c.samples), 320);
    // The clock moves on after recording, and the expected created time is the clock at the end,
    // not at open().
    clock_.advance(Millis(700));
    RecordingEnd end = ending(RecordingEnd::How::kUnreachable, RecordingKind::kMeeting);
    end.app = "Zoom";
    end.category = "work";
    const auto done = end_recording_file(file, end, dir_.path(), db_, clock_);
    const auto items = store::list_pending(dir_.path());
    if (!c.queued) {
      EXPECT_EQ(done.action, RawFileAction::kDiscard);
      EXPECT_TRUE(items.empty());
      // A discarded recording's raw file is deleted, not left in the pending folder.
      EXPECT_FALSE(std::filesystem::exists(file.path()));
      continue;
    }
    EXPECT_EQ(done.action, RawFileAction::kQueuePending);
    ASSERT_EQ(items.size(), 1u);
    // seconds is 0.5, counted from the samples, not from the 700 ms that passed on the clock.
    EXPECT_EQ(items[0], (store::Meta{file.id(), "meeting", clock_.now_ms(), "Zoom", "work", 0.5}));
    EXPECT_EQ(audio::read_raw_samples(file.path()).size(), c.samples);
  }
  // Nothing else was left behind by the short ones.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& f :
       std::filesystem::directory_iterator(store::pending_folder(dir_.path()))) {
    ++files;
  }
  // Two entries, all from the single queued recording; the two discarded ones left nothing behind.
  EXPECT_EQ(files, 2u);
}

}  // namespace
}  // namespace murmelo::dictation
