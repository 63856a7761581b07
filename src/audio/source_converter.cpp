#include "audio/source_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace murmelo::audio {

namespace {

using platform::SampleFormat;

template <typename T, typename F>
void widen(const void* data, std::size_t samples, std::vector<float>& out, F&& to_float) {
  // Callback buffers are not guaranteed to be aligned for T.
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < samples; ++i) {
    T value;
    std::memcpy(&value, bytes + i * sizeof(T), sizeof(T));
    out[i] = to_float(value);
  }
}

std::vector<float> to_floats(SampleFormat format, const void* data, std::size_t samples) {
  std::vector<float> out(samples);
  switch (format) {
    case SampleFormat::kF32:
      if (samples > 0) std::memcpy(out.data(), data, samples * sizeof(float));
      // Non-finite input would poison the interpolation of its neighbours, and so would huge
      // finite values, whose channel sum overflows: everything beyond full scale clips here, NaN
      // becomes silence.
      for (float& v : out) v = std::isnan(v) ? 0.0f : std::clamp(v, -1.0f, 1.0f);
      break;
    case SampleFormat::kI16:
      widen<std::int16_t>(data, samples, out,
                          [](std::int16_t x) { return static_cast<float>(x) * 0x1p-15f; });
      break;
    case SampleFormat::kI32:
      widen<std::int32_t>(data, samples, out,
                          [](std::int32_t x) { return static_cast<float>(x) * 0x1p-31f; });
      break;
    case SampleFormat::kU16:
      widen<std::uint16_t>(data, samples, out, [](std::uint16_t x) {
        return static_cast<float>(static_cast<int>(x) - 32768) * 0x1p-15f;
      });
      break;
    default:
      // create() lets no other format through.
      std::fill(out.begin(), out.end(), 0.0f);
      break;
  }
  return out;
}

}  // namespace

Result<SourceConverter> SourceConverter::create(const platform::StreamConfig& config) {
  switch (config.format) {
    case SampleFormat::kF32:
    case SampleFormat::kI16:
    case SampleFormat::kI32:
    case SampleFormat::kU16:
      break;
    default:
      return fail("Unsupported audio format " +
                  std::string(platform::sample_format_name(config.format)));
  }
  // A rate of 0 would never advance the read position.
  if (config.sample_rate == 0) return fail("The audio device reports no sample rate.");
  const unsigned channels = std::max<unsigned>(config.channels, 1);
  return SourceConverter(config.format, static_cast<double>(config.sample_rate) / 16000.0,
                         channels);
}

Sample quantize(float value) {
  // A broken float device may send NaN, which has no integer value: it becomes silence.
  if (std::isnan(value)) return 0;
  float v = std::clamp(value, -1.0f, 1.0f) * 32767.0f;
  v = std::clamp(v, -32768.0f, 32767.0f);
  return static_cast<Sample>(std::trunc(v));
}

Chunk SourceConverter::convert(const void* data, std::size_t samples) {
  const std::vector<float> floats = to_floats(format_, data, samples);

  // A short last frame is averaged over the samples it has.
  std::vector<float> mono;
  mono.reserve((samples + channels_ - 1) / channels_);
  for (std::size_t start = 0; start < samples; start += channels_) {
    const std::size_t end = std::min<std::size_t>(start + channels_, samples);
    float sum = 0.0f;
    for (std::size_t i = start; i < end; ++i) sum += floats[i];
    mono.push_back(sum / static_cast<float>(end - start));
  }

  const auto m = static_cast<double>(mono.size());
  Chunk out;
  if (step_ > 0.0) out.reserve(static_cast<std::size_t>(m / step_) + 2);
  double p = position_;
  while (p < m) {
    const auto k = static_cast<std::size_t>(std::floor(p));
    const float previous = k == 0 ? last_ : mono[k - 1];
    const float current = mono[k];
    const auto f = static_cast<float>(p - static_cast<double>(k));
    out.push_back(quantize(previous + (current - previous) * f));
    p += step_;
  }
  position_ = p - m;
  if (!mono.empty()) last_ = mono.back();
  return out;
}

}  // namespace murmelo::audio
