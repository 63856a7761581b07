/*
 * Turns a sound kind into note frequencies, synthesizes them as float frames inside an output
 * stream's callback, and keeps a runtime task asleep while they play. play_sound checks the sounds
 * setting and spawns play_tones, which opens the default output and shares one ToneSynth with the
 * callback; each fill advances the synth's frame counter. The stream object lives until play_tones
 * returns, so play_seconds sets how long the sound can last.
 */
#include "audio/tones.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace murmelo::audio {

std::vector<float> tone_notes(std::string_view kind) {
  if (kind == "start") return {660.0f, 880.0f};
  if (kind == "stop") return {880.0f, 660.0f};
  return {440.0f};
}

ToneSynth::ToneSynth(std::vector<float> notes, std::uint32_t sample_rate, std::uint16_t channels)
    : notes_(std::move(notes)),
      rate_(sample_rate),
      channels_(std::max<std::uint16_t>(channels, 1)),
      note_frames_(static_cast<std::uint32_t>(std::floor(0.09f * static_cast<float>(sample_rate)))),
      tail_frames_(
          static_cast<std::uint32_t>(std::floor(0.05f * static_cast<float>(sample_rate)))) {}

float ToneSynth::frame_value(std::uint64_t frame) const {
  // A rate of 11 Hz or less floors note_frames_ to 0; this guard keeps the division below from
  // dividing by zero.
  if (note_frames_ == 0) return 0.0f;
  const std::uint64_t note = frame / note_frames_;
  if (note >= notes_.size()) return 0.0f;
  const float f = notes_[note];
  // At 48000 Hz, note_frames_ is 4320, so frame 5000 falls in note 1 at t = 680/48000 ≈ 0.014 s.
  const float t = static_cast<float>(frame % note_frames_) / static_cast<float>(rate_);
  // A 5 ms rise, then a fall that would reach zero at 120 ms; the note is cut at 90 ms.
  return std::sin(2.0f * std::numbers::pi_v<float> * f * t) * 0.12f * std::min(200.0f * t, 1.0f) *
         std::max(1.0f - t / 0.12f, 0.0f);
}

void ToneSynth::fill(float* out, std::size_t samples) {
  // With 7 samples and 2 channels, 3 whole frames are written and the last sample is zeroed by the
  // fill below.
  const std::size_t frames = samples / channels_;
  for (std::size_t i = 0; i < frames; ++i) {
    const float v = frame_value(frame_++);
    std::fill_n(out + i * channels_, channels_, v);
  }
  std::fill(out + frames * channels_, out + samples, 0.0f);
}

float ToneSynth::play_seconds() const {
  const float frames = static_cast<float>(notes_.size()) * static_cast<float>(note_frames_) +
                       static_cast<float>(tail_frames_);
  // For "start" at 48000 Hz: (2 × 4320 + 2400) / 48000 + 0.1 = 0.33 s.
  return frames / static_cast<float>(rate_) + 0.1f;
}

void play_tones(platform::AudioDevices& devices, const std::vector<float>& notes, Clock& clock,
                std::stop_token stop) {
  const auto output = devices.default_output_device();
  if (!output) return;
  const auto config = devices.output_config(*output);
  // A zero rate would also divide by zero in frame_value and play_seconds.
  if (!config.ok() || config->format != platform::SampleFormat::kF32 || config->sample_rate == 0) {
    return;
  }
  // Shared so the callback's copy keeps the synth alive for as long as the stream holds the
  // callback.
  auto synth = std::make_shared<ToneSynth>(notes, config->sample_rate, config->channels);
  auto stream = devices.open_output(
      *output, *config, [synth](float* out, std::size_t samples) { synth->fill(out, samples); });
  if (!stream.ok()) return;
  const auto wait = std::chrono::duration<float>(synth->play_seconds());
  clock.sleep_for(std::chrono::duration_cast<Millis>(wait), stop);
}

void play_sound(Runtime& runtime, std::shared_ptr<platform::AudioDevices> devices,
                const Guarded<store::Settings>& settings, std::string_view kind) {
  if (!devices) return;
  if (!settings.with([](const store::Settings& s) { return s.sounds; })) return;
  // The notes are computed before spawning, so the task never reads the caller's string_view.
  runtime.spawn(
      [&runtime, devices = std::move(devices), notes = tone_notes(kind)](std::stop_token stop) {
        play_tones(*devices, notes, runtime.clock(), std::move(stop));
      });
}

}  // namespace murmelo::audio
