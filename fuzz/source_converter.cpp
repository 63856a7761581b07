// What a sound device delivers, in any of the four sample formats, any rate and channel count, cut
// into callback buffers of any length: converted to 16 kHz mono. Every buffer's samples are used
// once, so the output's length follows from the input's.

#include "audio/source_converter.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"

using namespace murmelo;

namespace {

std::size_t sample_bytes(platform::SampleFormat format) {
  switch (format) {
    case platform::SampleFormat::kI16:
    case platform::SampleFormat::kU16:
      return 2;
    default:
      return 4;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  constexpr platform::SampleFormat kFormats[] = {
      platform::SampleFormat::kF32, platform::SampleFormat::kI16, platform::SampleFormat::kI32,
      platform::SampleFormat::kU16};
  platform::StreamConfig config;
  config.format = input.PickValueInArray(kFormats);
  // From telephone rates to the highest a sound server offers; below that the output would grow
  // to thousands of times the input, which no device makes us do.
  config.sample_rate = input.ConsumeIntegralInRange<std::uint32_t>(4000, 384000);
  config.channels = input.ConsumeIntegralInRange<std::uint16_t>(0, 32);
  auto created = audio::SourceConverter::create(config);
  FUZZ_CHECK(created.ok());
  audio::SourceConverter converter = std::move(created).value();
  const double step = converter.step();

  const std::size_t width = sample_bytes(config.format);
  std::size_t frames_in = 0;
  std::size_t samples_out = 0;
  while (input.remaining_bytes() > 0) {
    const std::size_t samples = input.ConsumeIntegralInRange<std::size_t>(0, 1024);
    std::vector<std::uint8_t> buffer = input.ConsumeBytes<std::uint8_t>(samples * width);
    const std::size_t count = buffer.size() / width;
    const audio::Chunk out = converter.convert(buffer.data(), count);
    frames_in += (count + converter.channels() - 1) / converter.channels();
    samples_out += out.size();
    FUZZ_CHECK(converter.position() >= 0.0 && std::isfinite(converter.position()));
    // Device samples beyond full scale clip, so the carried sample stays within it.
    FUZZ_CHECK(std::isfinite(converter.last()) && std::fabs(converter.last()) <= 1.0f);
  }
  // One output sample per step through the mono frames, starting at the first. Where the last step
  // lands exactly on the end, rounding decides whether it still counts: allow for it.
  const double expected = static_cast<double>(frames_in) / step;
  const double rounding = 1e-9 * (expected + 1.0);
  FUZZ_CHECK(static_cast<double>(samples_out) <= expected + 1.0 + rounding);
  FUZZ_CHECK(static_cast<double>(samples_out) + 1.0 + rounding >= expected);
  return 0;
}
