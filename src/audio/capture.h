#pragma once

// Microphone capture: a thread per capture that runs the device streams, gathers their converted
// blocks, mixes the sources and sends 16 kHz mono chunks on the caller's channel.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "audio/source_converter.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/result.h"
#include "platform/audio_devices.h"

namespace murmelo::audio {

// Source indexes.
inline constexpr std::size_t kMicrophone = 0;
inline constexpr std::size_t kSystemAudio = 1;

// Samples one source may hold back while it waits for the other (0.2 s).
inline constexpr std::size_t kMixHoldLimit = 3200;

// One first-in first-out buffer of converted samples per source, owned by the capture thread.
using SourceBuffers = std::array<std::deque<Sample>, 2>;

// Takes the next chunk out of the buffers. With one source: all of it. With two: the samples both
// have, summed with saturation, then (source 0 first) every buffer that holds more than
// kMixHoldLimit samples, or every buffer at the end, unmixed. The chunk may be empty.
enum class MixRemainder {
  kHoldBack,  // the capture goes on: a source may wait a little for the other
  kFlush,     // the capture has ended: nothing is held back
};
Chunk mix_sources(SourceBuffers& buffers, std::size_t sources, MixRemainder remainder);

// min(6 × RMS / 32768, 1) of a non-empty chunk; 0 for an empty one.
double chunk_level(std::span<const Sample> chunk);

// The level of a chunk, given out at most once every 70 ms: the `mic-level` and `level` events.
class LevelMeter {
 public:
  static constexpr std::int64_t kSpacingMs = 70;

  explicit LevelMeter(Clock& clock) : clock_(clock), last_ms_(clock.monotonic_ms()) {}

  // The chunk's level when more than 70 ms passed since the last one given out (or since the
  // meter was made) and the chunk is not empty; nothing otherwise.
  std::optional<double> measure(std::span<const Sample> chunk);

 private:
  Clock& clock_;
  std::int64_t last_ms_;
};

using ChunkChannel = ChannelPtr<Chunk>;

// What a capture listens to: the microphone alone, or mixed with what the computer plays (the
// default output's loopback), as a meeting may.
enum class CaptureSources { kMicrophone, kMicrophoneAndSystem };

// A running capture, owned by whoever started it. Stopping it ends the chunk stream.
class CaptureHandle {
 public:
  ~CaptureHandle();  // stops the capture if nobody did
  CaptureHandle(const CaptureHandle&) = delete;
  CaptureHandle& operator=(const CaptureHandle&) = delete;

  // Samples sent on the chunk channel so far.
  std::uint64_t delivered_samples() const { return delivered_->load(); }
  std::shared_ptr<std::atomic<std::uint64_t>> delivered_counter() const { return delivered_; }

 private:
  friend Result<std::shared_ptr<CaptureHandle>> start_capture(
      std::shared_ptr<platform::AudioDevices>, const std::string&, CaptureSources, ChunkChannel,
      Clock&);
  friend void stop_capture(CaptureHandle& handle);

  CaptureHandle() = default;
  void stop();

  // Tells the capture thread to end, waking it at once.
  std::function<void()> send_stop_;
  std::shared_ptr<std::atomic<std::uint64_t>> delivered_;
  std::thread thread_;
  std::once_flag stopped_;
};

// Starts capturing from the device named `device_name` (exact match; empty or missing means the
// default capture device), plus the default output's loopback for kMicrophoneAndSystem, and
// waits until the streams run, at most 5 seconds on `clock`. Chunks go to `chunks`, which is
// closed when the capture ends. Errors: "No microphone found.", "Unsupported audio format {}",
// the sound system's own text, or "The microphone did not start." The capture thread shares
// `devices`, since after a timeout it may still be finishing on its own.
Result<std::shared_ptr<CaptureHandle>> start_capture(
    std::shared_ptr<platform::AudioDevices> devices, const std::string& device_name,
    CaptureSources sources, ChunkChannel chunks, Clock& clock = system_clock());

// Stops the capture and waits for its thread: when it returns, every chunk has been sent and the
// chunk channel is closed. Safe to call more than once, from any thread but the capture's own.
void stop_capture(CaptureHandle& handle);

}  // namespace murmelo::audio
