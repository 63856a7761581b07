/*
 * Tests feed_stored_audio, which cuts stored samples into chunks of 3200, sends them into a
 * channel with a kStoredChunkPause wait on the clock between chunks, and closes the channel after
 * the last one. The feed runs on a jthread while the test steps the fake clock. clock.waiters()
 * shows when the feed is waiting out a pause. Other tests cover empty input, a reader that closes
 * the channel, and a StoredAudioFeed started on a Runtime and then dropped.
 */
#include "dictation/stored_audio_feed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <thread>

#include "support/fake_clock.h"

namespace murmelo::testing {
namespace {

using dictation::audio_from_samples;
using dictation::feed_stored_audio;
using dictation::kStoredChunkPause;

// Counting values make the rejoined chunks comparable with the input for order and loss.
std::vector<std::int16_t> ramp(std::size_t count) {
  std::vector<std::int16_t> samples(count);
  std::iota(samples.begin(), samples.end(), std::int16_t{0});
  return samples;
}

// 3 × 3200 + 100 samples give three full chunks and a last chunk of 100, with three pauses between
// the four.
TEST(StoredAudioFeed, SendsChunksOf3200SamplesOneEvery60MillisecondsThenCloses) {
  FakeClock clock;
  auto chunks = make_channel<audio::Chunk>();
  const auto samples = ramp(3 * 3200 + 100);
  std::jthread feed([&] { feed_stored_audio(audio_from_samples(samples), *chunks, clock); });

  std::vector<audio::Chunk> received;
  auto take = [&] {
    auto chunk = chunks->try_receive();
    if (chunk) received.push_back(std::move(*chunk));
    return chunk.has_value();
  };
  ASSERT_TRUE(eventually(take));  // the first chunk goes out at once
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(eventually([&] { return clock.waiters() == 1; }));
    // The clock is moved one millisecond short of the pause, with 10 real ms for the thread to
    // act, so an early send would show up before the final millisecond.
    clock.advance(kStoredChunkPause - Millis(1));
    std::this_thread::sleep_for(Millis(10));
    EXPECT_FALSE(take()) << "a chunk came early";
    clock.advance(Millis(1));
    ASSERT_TRUE(eventually(take));
  }
  // No pause after the last chunk: the channel closes right after it.
  ASSERT_TRUE(eventually([&] { return chunks->closed(); }));
  EXPECT_FALSE(take());

  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].size(), 3200u);
  EXPECT_EQ(received[3].size(), 100u);
  audio::Chunk joined;
  for (const auto& chunk : received) joined.insert(joined.end(), chunk.begin(), chunk.end());
  EXPECT_EQ(joined, samples);
}

TEST(StoredAudioFeed, NoSamplesGiveAClosedChannelAndNoChunk) {
  FakeClock clock;
  auto chunks = make_channel<audio::Chunk>();
  feed_stored_audio(audio_from_samples({}), *chunks, clock);
  EXPECT_TRUE(chunks->closed());
  EXPECT_FALSE(chunks->try_receive().has_value());
}

TEST(StoredAudioFeed, StopsAtTheFirstFailedSend) {
  FakeClock clock;
  auto chunks = make_channel<audio::Chunk>();
  const auto samples = ramp(10 * 3200);
  std::jthread feed([&] { feed_stored_audio(audio_from_samples(samples), *chunks, clock); });
  ASSERT_TRUE(eventually([&] { return clock.waiters() == 1; }));
  chunks->close();  // the reader has gone
  // The first chunk was already sent. After the pause the second send fails on the closed channel,
  // and the feed returns.
  clock.advance(kStoredChunkPause);
  feed.join();  // returns without sending the other eight chunks
  EXPECT_TRUE(chunks->try_receive().has_value());
  EXPECT_FALSE(chunks->try_receive().has_value());
}

TEST(StoredAudioFeed, DroppingTheFeedEndsItsTask) {
  FakeClock clock;
  Runtime runtime(clock, 1);
  {
    auto feed = dictation::StoredAudioFeed::start(runtime, audio_from_samples(ramp(100 * 3200)));
    ASSERT_TRUE(eventually([&] { return feed.chunks()->try_receive().has_value(); }));
  }
  // The feed was waiting out its pause; dropping it must not leave it sending for 6 seconds.
  runtime.wait_idle();
  runtime.shutdown();
}

}  // namespace
}  // namespace murmelo::testing
