/*
 * Wraps in-memory samples or a recording file as an AudioSource that yields fixed-size chunks, and
 * feeds those chunks onto a channel with a pause between them, either inline or as a runtime task.
 * StoredAudioFeed owns the channel and the task and ends both when dropped.
 */
#include "dictation/stored_audio_feed.h"

#include <algorithm>
#include <memory>

namespace murmelo::dictation {

AudioSource audio_from_samples(std::vector<std::int16_t> samples) {
  // The samples move once into a shared vector, so copies of the returned source share it instead
  // of copying it.
  auto shared = std::make_shared<const std::vector<std::int16_t>>(std::move(samples));
  return [shared](const std::function<bool(std::span<const std::int16_t>)>& each) {
    const std::span<const std::int16_t> all(*shared);
    // With 7,000 samples and 3,200-sample chunks this yields 3,200, 3,200 and then 600.
    for (std::size_t start = 0; start < all.size(); start += audio::kStoredChunkSamples) {
      if (!each(all.subspan(start, std::min(audio::kStoredChunkSamples, all.size() - start))))
        return;
    }
  };
}

AudioSource audio_from_file(std::filesystem::path file, audio::AudioFileFormat format) {
  return [file = std::move(file),
          format](const std::function<bool(std::span<const std::int16_t>)>& each) {
    (void)audio::read_samples_in_chunks(file, format, each);
  };
}

void feed_stored_audio(const AudioSource& source, Channel<audio::Chunk>& chunks, Clock& clock,
                       std::stop_token stop) {
  bool first = true;
  source([&](std::span<const std::int16_t> chunk) {
    if (stop.stop_requested()) return false;
    // There is no pause before the first chunk; a stop during the pause ends the feed.
    if (!first && !clock.sleep_for(kStoredChunkPause, stop)) return false;
    first = false;
    return chunks.send(audio::Chunk(chunk.begin(), chunk.end()));
  });
  // The channel is closed on every exit: exhausted source, stop, or failed send.
  chunks.close();
}

StoredAudioFeed StoredAudioFeed::start(Runtime& runtime, AudioSource source) {
  auto chunks = make_channel<audio::Chunk>();
  Clock& clock = runtime.clock();
  TaskHandle task =
      runtime.spawn([chunks, &clock, source = std::move(source)](std::stop_token stop) {
        feed_stored_audio(source, *chunks, clock, stop);
      });
  return StoredAudioFeed(std::move(chunks), std::move(task));
}

StoredAudioFeed::~StoredAudioFeed() {
  // A moved-from feed has no channel. Closing the channel first makes the task's next send fail,
  // so it ends.
  if (chunks_) chunks_->close();
  task_.cancel();
}

}  // namespace murmelo::dictation
