#pragma once

// Turns what a device delivers (any rate, any channel count, four sample formats) into the one
// format the rest of the program uses: 16,000 Hz mono signed 16-bit. One converter per stream,
// used only from that stream's data callback, so it needs no lock.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/result.h"
#include "platform/audio_devices.h"

namespace murmelo::audio {

using Sample = std::int16_t;
// A run of 16 kHz mono samples; durations are samples / 16000.
using Chunk = std::vector<Sample>;

class SourceConverter {
 public:
  // Fails with "Unsupported audio format {name}" unless the format is F32, I16, I32 or U16.
  static Result<SourceConverter> create(const platform::StreamConfig& config);

  // Converts one callback buffer of `samples` interleaved samples. Linear interpolation runs one
  // mono sample late, so the position and the last sample carry over to the next call.
  Chunk convert(const void* data, std::size_t samples);

  double step() const { return step_; }
  double position() const { return position_; }
  unsigned channels() const { return channels_; }
  float last() const { return last_; }

 private:
  SourceConverter(platform::SampleFormat format, double step, unsigned channels)
      : format_(format), step_(step), channels_(channels) {}

  platform::SampleFormat format_;
  double step_;            // device frames per output sample: device rate / 16000
  double position_ = 0.0;  // read position into the next buffer's mono frames
  unsigned channels_;      // at least 1
  float last_ = 0.0f;      // last mono value of the previous buffer
};

// The 16-bit sample for a float in [-1, 1] (clamped), truncated toward zero; NaN gives 0.
Sample quantize(float value);

}  // namespace murmelo::audio
