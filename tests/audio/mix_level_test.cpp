/*
 * Checks the parts of the capture path that need no device. mix_sources merges the microphone and
 * system-audio buffers into one chunk, chunk_level turns a chunk into a level from 0 to 1, and
 * LevelMeter limits how often a level is given, measured on a clock. mix_sources takes its buffers
 * by reference and removes what it emits, so every table case checks both the returned chunk and
 * what is left in each buffer. One test repeats the capture loop's calls to show that order is
 * kept and no sample is lost.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <vector>

#include "audio/capture.h"
#include "support/fake_clock.h"

namespace murmelo::audio {
namespace {

// Fills the two source buffers, indexed by kMicrophone and kSystemAudio, from plain vectors.
SourceBuffers buffers_of(const std::vector<Sample>& mic, const std::vector<Sample>& system) {
  SourceBuffers buffers;
  buffers[kMicrophone].assign(mic.begin(), mic.end());
  buffers[kSystemAudio].assign(system.begin(), system.end());
  return buffers;
}

// count copies of one value.
std::vector<Sample> run(Sample first, std::size_t count) {
  return std::vector<Sample>(count, first);
}

std::vector<Sample> concat(std::vector<Sample> a, const std::vector<Sample>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The table implies these rules. With two sources, pairs are added and clamped to the 16-bit
// range, so 32767 + 32767 gives 32767 and 1 + 2 gives 3. An unpaired rest stays only while it is
// no more than 3,200 samples. A flush emits everything. Traced: 3,300 microphone and 50 system
// samples give 50 twos, then 3,250 left over the limit go out unmixed. With one source everything
// goes out and system samples stay untouched.
TEST(MixSources, Table) {
  const struct {
    const char* name;
    std::vector<Sample> mic, system;
    std::size_t sources;
    bool final;
    Chunk expected;
    std::size_t mic_left, system_left;
  } cases[] = {
      {"one source: everything, even when system samples are there",
       {1, 2, 3},
       {9},
       1,
       false,
       {1, 2, 3},
       0,
       1},
      {"full positive scale saturates",
       {32767, 20000, 1},
       {32767, 20000, 2},
       2,
       false,
       {32767, 32767, 3},
       0,
       0},
      {"full negative scale saturates",
       {-32768, -20000},
       {-32768, -20000},
       2,
       false,
       {-32768, -32768},
       0,
       0},
      {"opposites cancel", {30000, -5}, {-30000, 5}, 2, false, {0, 0}, 0, 0},
      {"the longer one keeps its rest while it is short",
       {1, 1, 1, 1},
       {2, 2},
       2,
       false,
       {3, 3},
       2,
       0},
      {"3,200 waiting samples are held", run(7, 3200), {}, 2, false, {}, 3200, 0},
      {"3,201 waiting samples go out unmixed", run(7, 3201), {}, 2, false, run(7, 3201), 0, 0},
      {"system audio is held the same way", {}, run(-3, 3201), 2, false, run(-3, 3201), 0, 0},
      {"a rest over the limit after mixing goes out", run(1, 3300), run(1, 50), 2, false,
       concat(run(2, 50), run(1, 3250)), 0, 0},
      {"stop: 50 mixed, then the 50 system samples left", run(100, 50), run(10, 100), 2, true,
       concat(run(110, 50), run(10, 50)), 0, 0},
      {"stop: the microphone's rest comes first", run(4, 30), {}, 2, true, run(4, 30), 0, 0},
      {"stop with nothing buffered", {}, {}, 2, true, {}, 0, 0},
  };
  for (const auto& c : cases) {
    auto buffers = buffers_of(c.mic, c.system);
    // A final round flushes; otherwise the rest within the limit is held back.
    const auto remainder = c.final ? MixRemainder::kFlush : MixRemainder::kHoldBack;
    EXPECT_EQ(mix_sources(buffers, c.sources, remainder), c.expected) << c.name;
    EXPECT_EQ(buffers[kMicrophone].size(), c.mic_left) << c.name;
    EXPECT_EQ(buffers[kSystemAudio].size(), c.system_left) << c.name;
  }
}

// The capture loop calls mix_sources every 30 ms or so. With the computer silent, loopback
// delivers nothing: the microphone comes through in bursts of a little over 3,200 samples.
TEST(MixSources, SilentSecondSourceGivesBurstsAndLosesNothing) {
  // Each of 200 rounds adds 480 microphone samples, 30 ms at 16 kHz, and no system audio. The
  // values count up, so a burst's first value equal to the number already out shows that order was
  // kept with no gap.
  SourceBuffers buffers;
  std::vector<std::size_t> bursts;
  std::size_t in = 0, out = 0;
  Sample next = 0;
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 480; ++i) buffers[kMicrophone].push_back(next++);
    in += 480;
    // Nothing comes out until more than 3,200 are waiting: 6 rounds hold 2,880, and the 7th makes
    // 3,360 and empties the buffer. So each burst exceeds the limit by at most one round.
    const Chunk chunk = mix_sources(buffers, 2, MixRemainder::kHoldBack);
    if (chunk.empty()) continue;
    bursts.push_back(chunk.size());
    // Order is kept: the burst continues where the previous one ended.
    ASSERT_EQ(chunk.front(), static_cast<Sample>(out));
    out += chunk.size();
  }
  // The final flush returns whatever was still held, so the totals in and out match exactly.
  const Chunk rest = mix_sources(buffers, 2, MixRemainder::kFlush);
  out += rest.size();
  EXPECT_EQ(out, in);
  ASSERT_FALSE(bursts.empty());
  for (std::size_t burst : bursts) {
    EXPECT_GT(burst, kMixHoldLimit);
    EXPECT_LE(burst, kMixHoldLimit + 480);
  }
  // What is left is within the limit, because anything over it went out in the last round.
  EXPECT_LE(rest.size(), kMixHoldLimit);
}

// 16 kHz samples of a sine, with amplitude as a fraction of 32768, rounded to the nearest integer.
std::vector<Sample> sine(double amplitude, double hz, std::size_t count) {
  std::vector<Sample> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<Sample>(
        std::lround(amplitude * 32768.0 * std::sin(2 * std::numbers::pi * hz * i / 16000.0)));
  }
  return out;
}

// The cases fit a level of 6 × root mean square / 32768, capped at 1. Constant 1000 gives
// 6000/32768 ≈ 0.183, and 5462 × 6 = 32772 reaches the cap. A sine at 0.1 has root mean square
// 0.1/√2, giving 0.424; a peak-based measure would give 0.6. One sample of −16384 gives 3, capped
// to 1.
TEST(ChunkLevel, Table) {
  std::vector<Sample> square(1600);
  // A square wave that switches between the two extremes every 20 samples.
  for (std::size_t i = 0; i < square.size(); ++i) square[i] = (i / 20) % 2 ? 32767 : -32768;
  const struct {
    const char* name;
    std::vector<Sample> chunk;
    double expected;
    double tolerance;
  } cases[] = {
      {"full-scale square wave", square, 1.0, 0.0},
      {"silence", std::vector<Sample>(800, 0), 0.0, 0.0},
      {"sine at -20 dBFS", sine(0.1, 440, 16000), 0.6 / std::sqrt(2.0), 0.001},
      {"constant 1000", std::vector<Sample>(10, 1000), 6000.0 / 32768.0, 1e-12},
      {"just below full: 1/6 of full scale reaches 1", std::vector<Sample>(10, 5462), 1.0, 0.0},
      {"one sample", {-16384}, 1.0, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(chunk_level(c.chunk), c.expected, c.tolerance) << c.name;
  }
  EXPECT_NEAR(chunk_level(sine(0.1, 440, 16000)), 0.42, 0.005);
}

TEST(LevelMeter, GivesALevelAtMostEverySeventyMilliseconds) {
  testing::FakeClock clock;
  LevelMeter meter(clock);
  const std::vector<Sample> loud(160, 8000);
  // The 70 ms are counted from the meter's construction, not from the first chunk.
  EXPECT_FALSE(meter.measure(loud)) << "70 ms must pass since the meter was made";
  clock.advance(Millis(70));
  EXPECT_FALSE(meter.measure(loud)) << "exactly 70 ms is not more than 70 ms";
  clock.advance(Millis(1));
  // The empty chunk does not use up the turn: the next non-empty chunk at the same instant still
  // gets a level.
  EXPECT_FALSE(meter.measure({})) << "an empty chunk is never measured";
  auto level = meter.measure(loud);
  ASSERT_TRUE(level);
  EXPECT_DOUBLE_EQ(*level, chunk_level(loud));
  clock.advance(Millis(50));
  EXPECT_FALSE(meter.measure(loud));
  // 50 + 21 = 71 ms since the last level, just past the limit.
  clock.advance(Millis(21));
  EXPECT_TRUE(meter.measure(loud));
}

}  // namespace
}  // namespace murmelo::audio
