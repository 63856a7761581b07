#pragma once

// The sound system as the audio code sees it: capture devices, the default input and output, input
// streams (on a capture device, or in loopback on an output device: a copy of what it plays) and
// output streams for tones.
//
// Contract of every stream:
// - Samples arrive interleaved, in the stream's own configuration (rate, channels, format), exactly
//   as the device delivers them; conversion is the caller's job, done inside the data callback.
// - Callbacks run on a thread owned by the adapter, one call at a time per stream. They must be
//   short and must never destroy a stream or call back into the adapter.
// - Destroying the stream stops it. When the destructor returns, no callback runs any more and the
//   adapter has destroyed both callbacks (with whatever they captured).
// - When the device goes away while the stream runs, the adapter calls `lost` once from its thread
//   and then destroys both callbacks; no data follows. Other errors of a running stream are not
//   reported.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace murmelo::platform {

// Sample formats a device may report. Only the first four can be captured; the others exist so
// that a device in one of them can be named in the error.
enum class SampleFormat {
  kF32,  // 32-bit float, native byte order
  kI16,  // signed 16-bit, native byte order
  kI32,  // signed 32-bit, native byte order
  kU16,  // unsigned 16-bit, native byte order
  kI8,
  kI64,
  kU8,
  kU32,
  kU64,
  kF64,
  kI24,      // packed 24-bit
  kI24In32,  // 24-bit in the low bits of 32
  kALaw,
  kULaw,
};

// The short name used in messages: "F32", "I16", "U8", ...
constexpr std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::kF32:
      return "F32";
    case SampleFormat::kI16:
      return "I16";
    case SampleFormat::kI32:
      return "I32";
    case SampleFormat::kU16:
      return "U16";
    case SampleFormat::kI8:
      return "I8";
    case SampleFormat::kI64:
      return "I64";
    case SampleFormat::kU8:
      return "U8";
    case SampleFormat::kU32:
      return "U32";
    case SampleFormat::kU64:
      return "U64";
    case SampleFormat::kF64:
      return "F64";
    case SampleFormat::kI24:
      return "I24";
    case SampleFormat::kI24In32:
      return "I24_32";
    case SampleFormat::kALaw:
      return "ALAW";
    case SampleFormat::kULaw:
      return "ULAW";
  }
  return "unknown";
}

// Bytes of one sample (one channel) in this format.
constexpr std::size_t sample_format_size(SampleFormat format) {
  switch (format) {
    case SampleFormat::kI8:
    case SampleFormat::kU8:
    case SampleFormat::kALaw:
    case SampleFormat::kULaw:
      return 1;
    case SampleFormat::kI16:
    case SampleFormat::kU16:
      return 2;
    case SampleFormat::kI24:
      return 3;
    case SampleFormat::kF32:
    case SampleFormat::kI32:
    case SampleFormat::kU32:
    case SampleFormat::kI24In32:
      return 4;
    case SampleFormat::kI64:
    case SampleFormat::kU64:
    case SampleFormat::kF64:
      return 8;
  }
  return 1;
}

struct StreamConfig {
  std::uint32_t sample_rate = 0;  // frames per second
  std::uint16_t channels = 0;     // samples per frame
  SampleFormat format = SampleFormat::kF32;

  bool operator==(const StreamConfig&) const = default;
};

struct AudioDevice {
  std::string id;    // the adapter's own name for the device; stable while the device exists
  std::string name;  // the name shown to the user
  bool output = false;

  bool operator==(const AudioDevice&) const = default;
};

// `data` points at `samples` interleaved samples (all channels counted) in the stream's format.
using InputData = std::function<void(const void* data, std::size_t samples)>;
// Fills `out` with `samples` interleaved float samples (all channels counted).
using OutputFill = std::function<void(float* out, std::size_t samples)>;

struct InputCallbacks {
  InputData data;
  std::function<void()> lost;  // may be empty
};

// A running stream; destroying it stops it (see the contract above).
class AudioStream {
 public:
  virtual ~AudioStream() = default;
};

class AudioDevices {
 public:
  virtual ~AudioDevices() = default;

  // The devices that can capture, in the sound system's own order, loopback devices excluded.
  // Fails when the sound system cannot be reached.
  virtual Result<std::vector<AudioDevice>> capture_devices() = 0;
  // The system's default capture device and default output device, if there is one.
  virtual std::optional<AudioDevice> default_capture_device() = 0;
  virtual std::optional<AudioDevice> default_output_device() = 0;

  // What an input stream on `device` delivers: for a capture device its own configuration, for an
  // output device the configuration of what it plays.
  virtual Result<StreamConfig> input_config(const AudioDevice& device) = 0;
  // The configuration an output stream on `device` plays in.
  virtual Result<StreamConfig> output_config(const AudioDevice& device) = 0;

  // Starts capturing from `device` in `config` (as returned by input_config). On an output device
  // this is a loopback capture.
  virtual Result<std::unique_ptr<AudioStream>> open_input(const AudioDevice& device,
                                                          const StreamConfig& config,
                                                          InputCallbacks callbacks) = 0;
  // Starts playing on `device` in `config` (as returned by output_config, format kF32), asking
  // `fill` for the samples as the device needs them.
  virtual Result<std::unique_ptr<AudioStream>> open_output(const AudioDevice& device,
                                                           const StreamConfig& config,
                                                           OutputFill fill) = 0;
};

// The sound server's devices. Each call owns its connection to the server, made on first use and
// made again after the server went away. `server` is the sound server's address; empty means the
// session's own.
std::shared_ptr<AudioDevices> make_audio_devices(const std::string& server = {});

}  // namespace murmelo::platform
