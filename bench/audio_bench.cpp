// Conversion and mixing cost, in multiples of real time on one core ("realtime" counter: seconds
// of audio handled per second of work). Conversion runs in the device callback, so it must stay
// far below the audio's own pace.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "audio/capture.h"
#include "audio/source_converter.h"

namespace {

using murmelo::audio::SourceConverter;
using murmelo::platform::SampleFormat;

template <typename T>
std::vector<T> stereo_sine(std::size_t frames, double rate, double scale) {
  std::vector<T> out(frames * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double v = std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(i) / rate);
    out[2 * i] = static_cast<T>(v * scale);
    out[2 * i + 1] = static_cast<T>(v * scale * 0.5);
  }
  return out;
}

template <typename T>
void convert(benchmark::State& state, std::uint32_t rate, SampleFormat format, double scale) {
  // One 10 ms callback buffer per iteration, as a device typically delivers it.
  const std::size_t frames = rate / 100;
  const auto buffer = stereo_sine<T>(frames, rate, scale);
  auto converter = SourceConverter::create({rate, 2, format}).value();
  for (auto _ : state) {
    auto out = converter.convert(buffer.data(), buffer.size());
    benchmark::DoNotOptimize(out.data());
  }
  const double audio_seconds = static_cast<double>(frames) / rate;
  state.counters["realtime"] = benchmark::Counter(
      audio_seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Convert48kStereoFloat(benchmark::State& state) {
  convert<float>(state, 48000, SampleFormat::kF32, 0.5);
}
BENCHMARK(BM_Convert48kStereoFloat);

void BM_Convert44k1StereoI16(benchmark::State& state) {
  convert<std::int16_t>(state, 44100, SampleFormat::kI16, 16000.0);
}
BENCHMARK(BM_Convert44k1StereoI16);

// Both sources deliver 30 ms between two passes of the capture loop.
void BM_MixSources(benchmark::State& state) {
  murmelo::audio::SourceBuffers buffers;
  const std::vector<std::int16_t> mic(480, 12000), system(480, 25000);
  for (auto _ : state) {
    buffers[0].insert(buffers[0].end(), mic.begin(), mic.end());
    buffers[1].insert(buffers[1].end(), system.begin(), system.end());
    auto chunk = murmelo::audio::mix_sources(buffers, 2, murmelo::audio::MixRemainder::kHoldBack);
    benchmark::DoNotOptimize(chunk.data());
  }
  state.counters["realtime"] = benchmark::Counter(0.030 * static_cast<double>(state.iterations()),
                                                  benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixSources);

}  // namespace
