/*
 * Tests the tone synthesizer and the code that plays it. The pure tests build a ToneSynth for a
 * list of notes, fill interleaved float buffers and compare each frame with the envelope
 * recomputed in 32-bit floats. The PlayTones fixture drives play_sound and play_tones against fake
 * audio devices and a fake clock. A tone's output stays open until the clock passes its
 * play_seconds or the runtime shuts down.
 */
#include "audio/tones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>

#include "fakes/fake_audio.h"
#include "support/fake_clock.h"

namespace murmelo::audio {
namespace {

using platform::SampleFormat;
using testing::eventually;

TEST(Tones, NotesOfEachKind) {
  // Only start and stop have two notes, one rising and one falling; any other kind, an unknown one
  // included, gets the single cancel note.
  EXPECT_EQ(tone_notes("start"), (std::vector<float>{660.0f, 880.0f}));
  EXPECT_EQ(tone_notes("stop"), (std::vector<float>{880.0f, 660.0f}));
  EXPECT_EQ(tone_notes("cancel"), (std::vector<float>{440.0f}));
  EXPECT_EQ(tone_notes("anything"), (std::vector<float>{440.0f}));
}

// Counts sign changes between neighbouring frames in [from, to); zero counts as non-negative, so a
// sine that starts at exactly zero adds no crossing there.
int zero_crossings(const std::vector<float>& frames, std::size_t from, std::size_t to) {
  int count = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if ((frames[i - 1] < 0) != (frames[i] < 0)) ++count;
  }
  return count;
}

TEST(Tones, StartSoundAtFortyEightKilohertz) {
  ToneSynth synth(tone_notes("start"), 48000, 2);
  // 90 ms of each note at 48 kHz is 0.09 × 48000 = 4320 frames, and the 50 ms silent tail is 2400;
  // play_seconds is (2 × 4320 + 2400) / 48000 = 0.23 s plus 0.1 s, so 0.33.
  EXPECT_EQ(synth.note_frames(), 4320u);
  EXPECT_EQ(synth.tail_frames(), 2400u);
  EXPECT_NEAR(synth.play_seconds(), 0.33f, 1e-6f);

  // Filled in uneven pieces, as an output stream asks for them.
  const std::size_t total_frames = 4320 * 2 + 2400;
  std::vector<float> samples(total_frames * 2);
  std::size_t at = 0;
  // Pieces are counted in samples, not frames; their running total of 5766 stays short of the note
  // change at sample 8640, so the 9000 piece spans it and the last fill covers the tail.
  for (std::size_t piece : {2u, 1000u, 4098u, 333u * 2, 9000u}) {
    // Clamped so that no piece runs past the buffer.
    piece = std::min(piece, samples.size() - at);
    synth.fill(samples.data() + at, piece);
    at += piece;
  }
  synth.fill(samples.data() + at, samples.size() - at);

  std::vector<float> frames(total_frames);
  for (std::size_t g = 0; g < total_frames; ++g) {
    ASSERT_EQ(samples[2 * g], samples[2 * g + 1]) << "both channels carry the same value";
    frames[g] = samples[2 * g];
  }
  // The envelope exactly as computed in 32-bit floats.
  for (std::size_t g : {0u, 1u, 240u, 241u, 4319u, 4320u, 4321u, 5000u, 8639u}) {
    const float f = g < 4320 ? 660.0f : 880.0f;
    // Time restarts at zero for each note, which is why both notes start from silence.
    const float t = static_cast<float>(g % 4320) / 48000.0f;
    const float v = std::sin(2.0f * std::numbers::pi_v<float> * f * t) * 0.12f *
                    std::min(200.0f * t, 1.0f) * std::max(1.0f - t / 0.12f, 0.0f);
    EXPECT_EQ(frames[g], v) << "frame " << g;
  }
  EXPECT_EQ(frames[0], 0.0f);
  EXPECT_EQ(frames[4320], 0.0f) << "each note starts from silence";
  // 660 Hz for 90 ms is 59.4 periods, 880 Hz is 79.2: two crossings a period.
  EXPECT_NEAR(zero_crossings(frames, 0, 4320), 119, 2);
  EXPECT_NEAR(zero_crossings(frames, 4320, 8640), 158, 2);
  // Everything after the two notes, the 2400-frame tail, is exact silence.
  for (std::size_t g = 8640; g < total_frames; ++g) ASSERT_EQ(frames[g], 0.0f) << g;
  // Peak at the end of the 5 ms rise, a quarter of it left when the note is cut.
  float peak = 0, tail = 0;
  for (std::size_t g = 0; g < 4320; ++g) {
    peak = std::max(peak, std::abs(frames[g]));
    // The last 79 frames span more than one 660 Hz period (about 73 frames), so the sine nears its
    // crest there; the decay 1 − 0.09 / 0.12 leaves 0.25 of the level.
    if (g > 4320 - 80) tail = std::max(tail, std::abs(frames[g]));
  }
  // The rise ends at t = 0.005, where the decay has already taken 0.005 / 0.12 of the level.
  EXPECT_NEAR(peak, 0.12f * (1 - 0.005f / 0.12f), 0.002f);
  EXPECT_NEAR(tail, 0.12f * 0.25f, 0.002f);
}

TEST(Tones, NoteLengthFollowsTheRate) {
  ToneSynth synth(tone_notes("cancel"), 44100, 1);
  // At 44.1 kHz a note is 0.09 × 44100 = 3969 frames and the tail is 0.05 × 44100 = 2205, on one
  // channel.
  EXPECT_EQ(synth.note_frames(), 3969u);
  EXPECT_EQ(synth.tail_frames(), 2205u);
  EXPECT_NEAR(synth.play_seconds(), (3969.0f + 2205.0f) / 44100.0f + 0.1f, 1e-6f);
}

class PlayTones : public ::testing::Test {
 protected:
  // play_sound takes the devices as a shared pointer; the reference below lets tests reach the
  // fake directly.
  std::shared_ptr<testing::FakeAudioDevices> shared = std::make_shared<testing::FakeAudioDevices>();
  testing::FakeAudioDevices& devices = *shared;
  testing::FakeClock clock;
  Guarded<store::Settings> settings;
  // Declared last, so it is destroyed first, and its tasks end while the clock, the settings and
  // the devices they use still exist.
  Runtime runtime{clock, 1};
};

TEST_F(PlayTones, PlaysAsFloatOnTheDefaultOutputAndReleasesAfterTheSequence) {
  // The second configuration is the float one, and the stream must open with it rather than with
  // the 16-bit one.
  devices.set_output("Speakers", {48000, 2, SampleFormat::kI16}, {48000, 2, SampleFormat::kF32});
  play_sound(runtime, shared, settings, "start");
  ASSERT_TRUE(eventually([&] { return devices.running_outputs() == 1; }));
  EXPECT_EQ(devices.last_output_config(), (platform::StreamConfig{48000, 2, SampleFormat::kF32}));
  // 480 frames, which is 10 ms at 48 kHz with two samples each, must equal the start of a fresh
  // synth's output.
  const auto first = devices.pull(2 * 480);
  ToneSynth reference(tone_notes("start"), 48000, 2);
  std::vector<float> expected(2 * 480);
  reference.fill(expected.data(), expected.size());
  EXPECT_EQ(first, expected);

  ASSERT_TRUE(eventually([&] { return clock.waiters() > 0; }));
  // The start sound's play_seconds is 330 ms. At 329 ms the output must still be open, and the
  // real sleep gives the waiting task a chance to close it early if it were going to.
  clock.advance(Millis(329));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(devices.running_outputs(), 1);
  // The last millisecond reaches 330 ms, and the output is released.
  clock.advance(Millis(1));
  EXPECT_TRUE(eventually([&] { return devices.running_outputs() == 0; }));
}

TEST_F(PlayTones, QuittingCutsATonePlayingShort) {
  devices.set_output("Speakers", {48000, 2, SampleFormat::kF32}, {48000, 2, SampleFormat::kF32});
  play_sound(runtime, shared, settings, "stop");
  ASSERT_TRUE(eventually([&] { return clock.waiters() > 0; }));
  runtime.shutdown();  // the clock never moves: only the stop ends the tone's wait
  // shutdown returns only after the tone has let go of its output, so no waiting is needed here.
  EXPECT_EQ(devices.running_outputs(), 0);
}

TEST_F(PlayTones, NothingWhenSoundsAreOffOrTheOutputCannotPlayThem) {
  devices.set_output("Speakers", {48000, 2, SampleFormat::kI16}, {48000, 2, SampleFormat::kF32});
  // With sounds switched off, play_sound opens nothing, even on an output that could play float.
  settings.with([](store::Settings& s) { s.sounds = false; });
  play_sound(runtime, shared, settings, "start");

  testing::FakeAudioDevices integer_output;
  integer_output.set_output("Speakers", {48000, 2, SampleFormat::kI16},
                            {48000, 2, SampleFormat::kI16});
  // An output that offers only 16-bit integers cannot take the float tone, so nothing is opened.
  play_tones(integer_output, tone_notes("stop"), clock);

  testing::FakeAudioDevices no_output;
  play_tones(no_output, tone_notes("stop"), clock);

  testing::FakeAudioDevices refusing;
  refusing.set_output("Speakers", {48000, 2, SampleFormat::kF32}, {48000, 2, SampleFormat::kF32});
  refusing.fail_open("Speakers", "busy");
  play_tones(refusing, tone_notes("stop"), clock);  // returns at once, without waiting

  // Any tone started in the background would have opened its output within this real wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(devices.outputs_opened(), 0);
  EXPECT_EQ(integer_output.outputs_opened(), 0);
  EXPECT_EQ(no_output.outputs_opened(), 0);
}

}  // namespace
}  // namespace murmelo::audio
