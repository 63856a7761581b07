#pragma once

// Audio from a file, fed to the transcription driver the way a microphone would feed it, only
// faster: chunks of 3,200 samples (0.2 s), one every 60 ms, so a recording is sent at about 3.3
// times real time without flooding the recognizer.

#include <cstdint>
#include <stop_token>
#include <vector>

#include "audio/capture.h"
#include "audio/recording_file.h"
#include "base/channel.h"
#include "base/clock.h"
#include "base/runtime.h"

namespace murmelo::dictation {

inline constexpr Millis kStoredChunkPause{60};

// Sends `samples` on `chunks` in chunks of audio::kStoredChunkSamples (the last one shorter),
// pausing kStoredChunkPause on `clock` after each one but the last, then closes the channel. It
// also closes it and returns as soon as a send fails (whoever reads has closed it) or `stop` is
// requested.
void feed_stored_audio(const std::vector<std::int16_t>& samples, Channel<audio::Chunk>& chunks,
                       Clock& clock, std::stop_token stop = {});

// The feed as a task of its own on the runtime (and its clock). Dropping the feed closes its
// channel, so a feed nobody reads any more ends at its next send.
class StoredAudioFeed {
 public:
  static StoredAudioFeed start(Runtime& runtime, std::vector<std::int16_t> samples);

  StoredAudioFeed(StoredAudioFeed&&) = default;
  StoredAudioFeed& operator=(StoredAudioFeed&&) = default;
  ~StoredAudioFeed();

  // The receiving end, for the driver.
  const ChannelPtr<audio::Chunk>& chunks() const { return chunks_; }

 private:
  StoredAudioFeed(ChannelPtr<audio::Chunk> chunks, TaskHandle task)
      : chunks_(std::move(chunks)), task_(std::move(task)) {}

  ChannelPtr<audio::Chunk> chunks_;
  TaskHandle task_;
};

}  // namespace murmelo::dictation
