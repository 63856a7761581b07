#include "audio/source_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace murmelo::audio {
namespace {

using platform::SampleFormat;
using platform::StreamConfig;

SourceConverter make(std::uint32_t rate, std::uint16_t channels, SampleFormat format) {
  auto converter = SourceConverter::create({rate, channels, format});
  EXPECT_TRUE(converter.ok()) << converter.error();
  return std::move(converter).value();
}

template <typename T>
Chunk convert(SourceConverter& c, const std::vector<T>& samples) {
  return c.convert(samples.data(), samples.size());
}

TEST(SourceConverter, RejectsFormatsItCannotReadByName) {
  const struct {
    SampleFormat format;
    const char* error;
  } cases[] = {
      {SampleFormat::kI8, "Unsupported audio format I8"},
      {SampleFormat::kI64, "Unsupported audio format I64"},
      {SampleFormat::kU8, "Unsupported audio format U8"},
      {SampleFormat::kU32, "Unsupported audio format U32"},
      {SampleFormat::kU64, "Unsupported audio format U64"},
      {SampleFormat::kF64, "Unsupported audio format F64"},
      {SampleFormat::kI24, "Unsupported audio format I24"},
  };
  for (const auto& c : cases) {
    auto converter = SourceConverter::create({48000, 2, c.format});
    ASSERT_FALSE(converter.ok());
    EXPECT_EQ(converter.error(), c.error);
  }
  for (auto format :
       {SampleFormat::kF32, SampleFormat::kI16, SampleFormat::kI32, SampleFormat::kU16}) {
    EXPECT_TRUE(SourceConverter::create({48000, 2, format}).ok())
        << platform::sample_format_name(format);
  }
}

TEST(SourceConverter, ZeroChannelsCountAsOneAndZeroRateIsRefused) {
  auto converter = make(16000, 0, SampleFormat::kF32);
  EXPECT_EQ(converter.channels(), 1u);
  EXPECT_FALSE(SourceConverter::create({0, 1, SampleFormat::kF32}).ok());
}

// At 16 kHz the output is the input one sample late; the quantisation table shows through.
TEST(SourceConverter, SampleValuesAtSixteenKilohertzMono) {
  struct Case {
    const char* name;
    SourceConverter converter;
    Chunk out;
    std::vector<Sample> expected;
  };
  std::vector<Case> cases;
  {
    auto c = make(16000, 1, SampleFormat::kF32);
    auto out = convert(c, std::vector<float>{1.0f, -1.0f, 1.5f, -7.0f, 0.5f, 0.0f, -0.25f});
    cases.push_back({"float: ±1 is ±32767, beyond is clipped",
                     c,
                     out,
                     {0, 32767, -32767, 32767, -32767, 16383, 0}});
  }
  {
    auto c = make(16000, 1, SampleFormat::kF32);
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto out = convert(c, std::vector<float>{inf, -inf, nan, 0.5f});
    cases.push_back({"float: infinities clip, NaN is silence", c, out, {0, 32767, -32767, 0}});
  }
  {
    auto c = make(16000, 1, SampleFormat::kI16);
    auto out = convert(c, std::vector<std::int16_t>{32767, -32768, 0, 16384, -1});
    cases.push_back({"16-bit extremes lose one step", c, out, {0, 32766, -32767, 0, 16383}});
  }
  {
    auto c = make(16000, 1, SampleFormat::kI32);
    auto out = convert(c, std::vector<std::int32_t>{INT32_MAX, INT32_MIN, 1 << 30, 0});
    cases.push_back({"32-bit", c, out, {0, 32767, -32767, 16383}});
  }
  {
    auto c = make(16000, 1, SampleFormat::kU16);
    auto out = convert(c, std::vector<std::uint16_t>{65535, 0, 32768, 49152});
    cases.push_back({"unsigned 16-bit is centred on 32768", c, out, {0, 32766, -32767, 0}});
  }
  for (const auto& c : cases) {
    EXPECT_EQ(c.out, c.expected) << c.name;
  }
}

TEST(SourceConverter, SixteenKilohertzMonoIsDelayedByOneSampleAcrossCallbacks) {
  auto c = make(16000, 1, SampleFormat::kI16);
  std::vector<std::int16_t> input(1000);
  for (std::size_t i = 0; i < input.size(); ++i) {
    input[i] = static_cast<std::int16_t>((static_cast<int>(i) * 37) % 20000 - 10000);
  }
  Chunk out;
  // Irregular callback sizes; each carries the last sample to the next.
  std::size_t at = 0;
  for (std::size_t size : {1u, 7u, 160u, 3u, 329u, 500u}) {
    auto part = c.convert(input.data() + at, size);
    EXPECT_EQ(part.size(), size);
    out.insert(out.end(), part.begin(), part.end());
    at += size;
  }
  ASSERT_EQ(at, input.size());
  ASSERT_EQ(out.size(), input.size());
  EXPECT_EQ(out[0], 0);
  for (std::size_t i = 1; i < out.size(); ++i) {
    // 16-bit in, 16-bit out: x/32768 × 32767 truncates toward zero.
    const auto expected = static_cast<Sample>(std::trunc(input[i - 1] / 32768.0f * 32767.0f));
    ASSERT_EQ(out[i], expected) << "sample " << i;
  }
}

TEST(SourceConverter, FortyEightKilohertzStereoGivesSixteenThousandSamplesOfTheMean) {
  auto c = make(48000, 2, SampleFormat::kF32);
  EXPECT_DOUBLE_EQ(c.step(), 3.0);
  std::size_t produced = 0;
  Chunk last;
  // One second in 10 ms callbacks; left and right differ, their mean is 0.25.
  for (int callback = 0; callback < 100; ++callback) {
    std::vector<float> buffer(480 * 2);
    for (std::size_t i = 0; i < buffer.size(); i += 2) {
      buffer[i] = 0.75f;
      buffer[i + 1] = -0.25f;
    }
    last = convert(c, buffer);
    produced += last.size();
  }
  EXPECT_EQ(produced, 16000u);
  EXPECT_EQ(last.back(), static_cast<Sample>(std::trunc(0.25f * 32767.0f)));
}

TEST(SourceConverter, FortyFourPointOneKilohertzKeepsItsRateOverManyCallbacks) {
  auto c = make(44100, 2, SampleFormat::kI16);
  EXPECT_DOUBLE_EQ(c.step(), 2.75625);
  // Callback sizes that never line up with the step, for a minute of audio.
  const std::size_t sizes[] = {441, 437, 1024, 97, 512, 2205};
  std::uint64_t frames_in = 0;
  std::uint64_t produced = 0;
  std::vector<std::int16_t> buffer;
  for (int i = 0; frames_in < 44100ull * 60; ++i) {
    const std::size_t frames = sizes[i % std::size(sizes)];
    buffer.assign(frames * 2, 1000);
    produced += convert(c, buffer).size();
    frames_in += frames;
    // Outputs sit at positions 0, step, 2 step, ... below the frames seen so far.
    const auto ideal =
        static_cast<std::uint64_t>(std::ceil(static_cast<double>(frames_in) / 2.75625));
    ASSERT_LE(produced > ideal ? produced - ideal : ideal - produced, 1u) << "after callback " << i;
    ASSERT_GE(c.position(), 0.0);
    ASSERT_LT(c.position(), c.step() + 1e-9);
  }
  const double seconds = static_cast<double>(frames_in) / 44100.0;
  EXPECT_NEAR(static_cast<double>(produced), seconds * 16000.0, 1.0);
}

TEST(SourceConverter, PartialLastFrameIsAveragedOverWhatIsThere) {
  // Three channels, seven samples: frames (a, b, c), (d, e, f), (g) at 16 kHz.
  auto c = make(16000, 3, SampleFormat::kF32);
  const std::vector<float> samples = {0.3f, 0.3f, 0.3f, 0.9f, 0.0f, 0.0f, -0.6f};
  auto out = convert(c, samples);
  ASSERT_EQ(out.size(), 3u);  // m = ceil(7 / 3)
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], quantize((0.3f + 0.3f + 0.3f) / 3.0f));
  EXPECT_EQ(out[2], quantize(0.9f / 3.0f));
  EXPECT_FLOAT_EQ(c.last(), -0.6f);  // the short frame alone, not divided by 3
  // The short frame appears one sample late, in the next callback.
  auto next = convert(c, std::vector<float>{0.0f, 0.0f, 0.0f});
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0], quantize(-0.6f));
}

TEST(SourceConverter, InterpolatesBetweenNeighbours) {
  // 32 kHz mono: step 2, so every output lands on an input sample, shifted by one; at 24 kHz
  // (step 1.5) every other output lies halfway between two inputs.
  auto c = make(24000, 1, SampleFormat::kF32);
  auto out = convert(c, std::vector<float>{0.2f, 0.4f, 0.6f, 0.8f});
  // Positions 0, 1.5, 3: last→0, halfway 0.2..0.4, at index 3 → previous 0.6.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], quantize(0.2f + (0.4f - 0.2f) * 0.5f));
  EXPECT_EQ(out[2], quantize(0.6f));
  EXPECT_DOUBLE_EQ(c.position(), 0.5);
}

TEST(SourceConverter, HugeFloatsClipBeforeChannelsAreSummed) {
  // Two channels near the float maximum would sum to infinity, and the interpolation next to it
  // would give NaN (silence) instead of the loud sample it is.
  auto c = make(24000, 2, SampleFormat::kF32);
  const float huge = std::numeric_limits<float>::max();
  auto out = convert(c, std::vector<float>{huge, huge, 0.5f, 0.5f});
  EXPECT_EQ(out, (Chunk{0, quantize(1.0f + (0.5f - 1.0f) * 0.5f)}));
  EXPECT_EQ(c.last(), 0.5f);
  EXPECT_TRUE(std::isfinite(c.last()));
}

TEST(SourceConverter, EmptyBufferKeepsState) {
  auto c = make(44100, 2, SampleFormat::kF32);
  convert(c, std::vector<float>(882, 0.5f));
  const double position = c.position();
  const float last = c.last();
  EXPECT_TRUE(c.convert(nullptr, 0).empty());
  EXPECT_EQ(c.position(), position - 0.0);
  EXPECT_EQ(c.last(), last);
}

}  // namespace
}  // namespace murmelo::audio
