/*
 * Checks OutputMute against a fake output volume and a fake clock: how it mutes the output while a
 * dictation runs and later undoes only a mute it made itself. mute_output_later waits 250 ms on
 * the clock, then reads the recording slot and the current mute state. restore_output unmutes only
 * while muted_by_us is set, and it waits for a mute that is still in progress. Given a note path,
 * a mute leaves a file that restore removes, so restore_output_left_muted can undo a mute that was
 * never restored.
 */
#include "sysaudio/output_mute.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>

#include "fakes/fake_audio.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

namespace murmelo::sysaudio {
namespace {

using audio::Recording;
using testing::eventually;

class OutputMuteTest : public ::testing::Test {
 protected:
  // Runs mute_output_later to its end, moving the clock past the delay.
  void mute_later() {
    // The number of set calls before the wait, so the check below sees whether anything happened
    // before 250 ms.
    const auto calls = volume.set_calls().size();
    // Runs on another thread because mute_output_later blocks on the fake clock.
    auto done = std::async(std::launch::async, [&] { mute.mute_output_later(recording); });
    // Advancing only once it waits on the clock, so the delay is measured from its start.
    ASSERT_TRUE(eventually([&] { return clock.waiters() > 0; }));
    clock.advance(Millis(249));
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    EXPECT_EQ(volume.set_calls().size(), calls) << "nothing before 250 ms";
    clock.advance(Millis(1));
    done.get();
  }

  // Puts a recording of the given kind in the slot, which mute_output_later reads once the delay
  // has passed.
  void dictating(RecordingKind mode = RecordingKind::kDictation) {
    audio::Recording r;
    r.mode = mode;
    recording.set(r);
  }

  testing::FakeOutputVolume volume;
  testing::FakeClock clock;
  audio::RecordingSlot recording;
  // Declared after volume and clock, which it is built from, so those exist first.
  OutputMute mute{volume, clock};
};

TEST_F(OutputMuteTest, MutesDuringADictationAndRestoresAfterwards) {
  dictating();
  mute_later();
  EXPECT_EQ(volume.state(), true);
  EXPECT_TRUE(mute.muted_by_us());
  // A second delayed mute (another recording) changes nothing.
  mute_later();
  // The second delayed mute found the output already muted by this OutputMute and made no further
  // set call.
  EXPECT_EQ(volume.set_calls(), std::vector<bool>{true});

  recording.set(std::nullopt);
  mute.restore_output();
  EXPECT_EQ(volume.state(), false);
  EXPECT_FALSE(mute.muted_by_us());
  // A second restore makes no call, because muted_by_us is already false.
  mute.restore_output();
  EXPECT_EQ(volume.set_calls(), (std::vector<bool>{true, false}));
}

TEST_F(OutputMuteTest, LeavesTheOutputAloneWhenItShould) {
  const struct {
    const char* name;
    // For the first case the slot is empty when the delay ends, as when a short dictation has
    // already finished.
    std::optional<RecordingKind> recording;  // nothing: ended before the delay
    std::optional<bool> output;              // nothing: unreadable
  } cases[] = {
      {"dictation shorter than 250 ms", std::nullopt, false},
      {"meeting", RecordingKind::kMeeting, false},
      {"muted by the user already", RecordingKind::kDictation, true},
      {"mute state unreadable", RecordingKind::kTranslate, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::FakeOutputVolume output;
    output.set_state(c.output);
    // A new OutputMute and output for each case, so muted_by_us and the recorded calls do not
    // carry over between cases.
    OutputMute fresh(output, clock);
    recording.set(std::nullopt);
    if (c.recording) dictating(*c.recording);
    auto done = std::async(std::launch::async, [&] { fresh.mute_output_later(recording); });
    ASSERT_TRUE(eventually([&] { return clock.waiters() > 0; }));
    clock.advance(Millis(250));
    done.get();
    fresh.restore_output();
    // Neither the delayed mute nor the restore touched the output in any of these cases.
    EXPECT_TRUE(output.set_calls().empty());
    EXPECT_EQ(output.state(), c.output) << "a speaker the user muted stays muted";
  }
}

TEST_F(OutputMuteTest, AFailedMuteIsStillUndone) {
  dictating();
  volume.fail_set(true);
  mute_later();
  // Even a failed set counts as muted by us, so the restore still tries to unmute.
  EXPECT_TRUE(mute.muted_by_us());
  volume.fail_set(false);
  mute.restore_output();
  EXPECT_EQ(volume.set_calls(), (std::vector<bool>{true, false}));
  EXPECT_FALSE(mute.muted_by_us());
}

TEST_F(OutputMuteTest, ARestoreDuringAMuteWaitsForItAndUndoesIt) {
  dictating();
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> muting{false};
  // The hook blocks the mute call until release, holding OutputMute partway through a mute.
  volume.on_set([&](bool muted) {
    if (muted) {
      muting = true;
      released.wait();
    }
  });
  auto muter = std::async(std::launch::async, [&] { mute.mute_output_later(recording); });
  ASSERT_TRUE(eventually([&] { return clock.waiters() > 0; }));
  clock.advance(Millis(250));
  ASSERT_TRUE(eventually([&] { return muting.load(); }));

  recording.set(std::nullopt);
  auto restorer = std::async(std::launch::async, [&] { mute.restore_output(); });
  // The restore is still pending after 30 ms, so it waits for the mute in progress instead of
  // running alongside it; afterwards the calls are mute then unmute.
  EXPECT_EQ(restorer.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  release.set_value();
  muter.get();
  restorer.get();
  EXPECT_EQ(volume.set_calls(), (std::vector<bool>{true, false}));
  EXPECT_EQ(volume.state(), false);
}

TEST_F(OutputMuteTest, SpeakersLeftMutedByACrashAreUnmutedAtTheNextStart) {
  testing::TempDir run_dir;
  // The note file lives in a temporary folder that stands for the run folder.
  const std::filesystem::path note = run_dir / "murmelo.output-muted";
  {
    OutputMute noting{volume, clock, note};
    dictating();
    auto done = std::async(std::launch::async, [&] { noting.mute_output_later(recording); });
    ASSERT_TRUE(eventually([&] { return clock.waiters() > 0; }));
    clock.advance(OutputMute::kDelay);
    done.get();
    ASSERT_EQ(volume.state(), true);
    // A mute writes the note before anything is restored.
    EXPECT_TRUE(std::filesystem::exists(note));
    // A normal restore takes the note away with the mute.
    noting.restore_output();
    EXPECT_FALSE(std::filesystem::exists(note));
    // With no note present, the start-up check does nothing and returns false.
    EXPECT_FALSE(restore_output_left_muted(volume, note));

    done = std::async(std::launch::async, [&] { noting.mute_output_later(recording); });
    ASSERT_TRUE(eventually([&] { return clock.waiters() > 0; }));
    clock.advance(OutputMute::kDelay);
    done.get();
    ASSERT_EQ(volume.state(), true);
  }  // the program ends here without a restore, as a crash would
  // The note outlived the OutputMute, so the start-up check unmutes, deletes the note and returns
  // true.
  EXPECT_TRUE(restore_output_left_muted(volume, note));
  EXPECT_EQ(volume.state(), false);
  EXPECT_FALSE(std::filesystem::exists(note));
  // An empty path means no note can exist, so nothing is restored.
  EXPECT_FALSE(restore_output_left_muted(volume, {}));  // no runtime folder: nothing noted
}

}  // namespace
}  // namespace murmelo::sysaudio
