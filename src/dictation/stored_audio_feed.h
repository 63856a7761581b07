#pragma once

// Audio from a file, fed to the transcription driver the way a microphone would feed it, only
// faster: chunks of 3,200 samples (0.2 s), one every 60 ms, so a recording is sent at about 3.3
// times real time without flooding the recognizer.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <vector>

#include "audio/capture.h"
#include "audio/recording_file.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/runtime.h"

namespace murmelo::dictation {

inline constexpr Millis kStoredChunkPause{60};

// Where stored audio comes from: hands its chunks of audio::kStoredChunkSamples (the last one
// shorter) to `each`, one after another, until there are no more or `each` returns false.
using AudioSource =
    std::function<void(const std::function<bool(std::span<const std::int16_t>)>& each)>;

// Samples already in memory.
AudioSource audio_from_samples(std::vector<std::int16_t> samples);
// A recording file, read a chunk at a time while it is fed, so that a long meeting is never in
// memory whole; a file that cannot be read gives no audio.
AudioSource audio_from_file(std::filesystem::path file, audio::AudioFileFormat format);

// Sends the source's chunks on `chunks`, pausing kStoredChunkPause on `clock` between two of them,
// then closes the channel. It also closes it and returns as soon as a send fails (whoever reads
// has closed it) or `stop` is requested.
void feed_stored_audio(const AudioSource& source, Channel<audio::Chunk>& chunks, Clock& clock,
                       std::stop_token stop = {});

// The feed as a task of its own on the runtime (and its clock). Dropping the feed closes its
// channel, so a feed nobody reads any more ends at its next send.
class StoredAudioFeed {
 public:
  static StoredAudioFeed start(Runtime& runtime, AudioSource source);

  StoredAudioFeed(StoredAudioFeed&&) = default;
  StoredAudioFeed& operator=(StoredAudioFeed&&) = default;
  ~StoredAudioFeed();

  // The receiving end, for the driver.
  const ChannelPtr<audio::Chunk>& chunks() const { return chunks_; }

 private:
  StoredAudioFeed(ChannelPtr<audio::Chunk> chunks, TaskHandle task)
      : chunks_(std::move(chunks)), task_(std::move(task)) {}

  // The feed's task sends on chunks_ while the owner's thread reads and, on drop, closes it; the
  // channel locks itself. task_ is the owner's thread only.
  ChannelPtr<audio::Chunk> chunks_;
  TaskHandle task_;
};

}  // namespace murmelo::dictation
