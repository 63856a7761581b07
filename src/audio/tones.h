#pragma once

// Feedback tones: short synthesized notes when a recording starts, stops or is cancelled.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/runtime.h"
#include "platform/audio_devices.h"
#include "store/settings.h"

namespace murmelo::audio {

// The notes of a sound, in Hz: "start" rises, "stop" falls, anything else is one low note.
std::vector<float> tone_notes(std::string_view kind);

// Generates a tone sequence frame by frame for an output stream: each note lasts
// floor(0.09 × rate) frames with a 5 ms rise and a linear fall, then silence. Every channel of a
// frame carries the same value.
class ToneSynth {
 public:
  ToneSynth(std::vector<float> notes, std::uint32_t sample_rate, std::uint16_t channels);

  // Fills `samples` interleaved samples (whole frames; a trailing partial frame is silent).
  void fill(float* out, std::size_t samples);

  // The value of frame `frame` (the same for every channel).
  float frame_value(std::uint64_t frame) const;

  std::uint32_t note_frames() const { return note_frames_; }  // D
  std::uint32_t tail_frames() const { return tail_frames_; }  // T
  // How long the stream stays open: (N × D + T) / R + 0.1 seconds.
  float play_seconds() const;

 private:
  std::vector<float> notes_;
  std::uint32_t rate_;
  std::uint16_t channels_;
  std::uint32_t note_frames_;
  std::uint32_t tail_frames_;
  std::uint64_t frame_ = 0;  // next frame to fill
};

// Plays `notes` on the default output and returns once the stream is released, or at once on a
// stop request. Plays nothing when there is no output or it does not take float samples; every
// failure is silent.
void play_tones(platform::AudioDevices& devices, const std::vector<float>& notes,
                Clock& clock = system_clock(), std::stop_token stop = {});

// The feedback sound `kind`, as a task of `runtime` (paced by its clock, cut short when it shuts
// down), when the `sounds` setting is on at the time of the call. The task keeps `devices` alive
// until it is done.
void play_sound(Runtime& runtime, std::shared_ptr<platform::AudioDevices> devices,
                const Guarded<store::Settings>& settings, std::string_view kind);

}  // namespace murmelo::audio
