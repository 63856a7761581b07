#include "dictation/stored_audio_feed.h"

#include <algorithm>
#include <memory>

namespace murmelo::dictation {

void feed_stored_audio(const std::vector<std::int16_t>& samples, Channel<audio::Chunk>& chunks,
                       Clock& clock, std::stop_token stop) {
  for (std::size_t start = 0; start < samples.size(); start += audio::kStoredChunkSamples) {
    const std::size_t end = std::min(start + audio::kStoredChunkSamples, samples.size());
    if (stop.stop_requested()) break;
    if (!chunks.send(audio::Chunk(samples.begin() + static_cast<std::ptrdiff_t>(start),
                                  samples.begin() + static_cast<std::ptrdiff_t>(end)))) {
      break;
    }
    if (end < samples.size() && !clock.sleep_for(kStoredChunkPause, stop)) break;
  }
  chunks.close();
}

StoredAudioFeed StoredAudioFeed::start(Runtime& runtime, std::vector<std::int16_t> samples) {
  auto chunks = make_channel<audio::Chunk>();
  Clock& clock = runtime.clock();
  TaskHandle task = runtime.spawn(
      [chunks, &clock,
       samples = std::make_shared<const std::vector<std::int16_t>>(std::move(samples))](
          std::stop_token stop) { feed_stored_audio(*samples, *chunks, clock, stop); });
  return StoredAudioFeed(std::move(chunks), std::move(task));
}

StoredAudioFeed::~StoredAudioFeed() {
  if (chunks_) chunks_->close();
  task_.cancel();
}

}  // namespace murmelo::dictation
