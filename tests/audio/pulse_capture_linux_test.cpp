// Capture, system audio, the microphone test, tones and muting against the test desktop's real
// PulseAudio server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "audio/capture.h"
#include "audio/mic_test.h"
#include "audio/pulse_test_env.h"
#include "audio/tones.h"
#include "platform/audio_devices.h"
#include "platform/output_volume.h"
#include "support/event_recorder.h"
#include "sysaudio/output_mute.h"

namespace murmelo::audio {
namespace {

namespace env = testing::pulse_env;
using Steady = std::chrono::steady_clock;

// Reads a capture's chunks on a thread of its own and notes when each arrived.
class ChunkLog {
 public:
  explicit ChunkLog(ChunkChannel chunks)
      : chunks_(chunks), start_(Steady::now()), reader_([this, chunks] {
          while (auto chunk = chunks->receive()) {
            std::lock_guard lock(mutex_);
            entries_.push_back({Steady::now() - start_, chunk_level(*chunk), chunk->size()});
          }
        }) {}
  // Going away as a consumer ends the capture, even one a failed assertion left running.
  ~ChunkLog() {
    chunks_->close();
    if (reader_.joinable()) reader_.join();
  }

  struct Entry {
    Steady::duration at;
    double level;
    std::size_t samples;
  };
  // Call after the stream ended.
  std::vector<Entry> entries() {
    if (reader_.joinable()) reader_.join();
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // The loudest chunk that arrived between the two instants.
  double max_level(Steady::duration from, Steady::duration to) {
    double level = 0;
    for (const auto& e : entries()) {
      if (e.at >= from && e.at < to) level = std::max(level, e.level);
    }
    return level;
  }
  Steady::duration since_start() const { return Steady::now() - start_; }

 private:
  ChunkChannel chunks_;
  Steady::time_point start_;
  std::mutex mutex_;
  std::vector<Entry> entries_;
  std::thread reader_;
};

class PulseCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    MURMELO_REQUIRE_SOUND_SERVER();
    // A muted output has a silent monitor: every test starts from an audible one.
    env::set_sink_mute("speakers", false);
    devices = platform::make_audio_devices();
  }
  void TearDown() override {
    if (env::ready()) env::set_sink_mute("speakers", false);
  }

  std::shared_ptr<platform::AudioDevices> devices;
};

TEST_F(PulseCapture, ListsTheVirtualMicrophoneAndNoMonitors) {
  const auto names = microphones(*devices);
  ASSERT_TRUE(names.ok());
  EXPECT_EQ(*names, json::parse(R"(["VirtualMic"])"));
  const auto microphone = devices->default_capture_device();
  ASSERT_TRUE(microphone);
  EXPECT_EQ(microphone->name, "VirtualMic");
  const auto output = devices->default_output_device();
  ASSERT_TRUE(output);
  EXPECT_EQ(output->name, "Speakers");
}

TEST_F(PulseCapture, SpeechIntoTheMicrophoneArrivesInRealTimeAndRaisesTheLevel) {
  auto chunks = make_channel<Chunk>();
  auto handle = start_capture(devices, "VirtualMic", CaptureSources::kMicrophone, chunks);
  ASSERT_TRUE(handle.ok()) << handle.error();
  ChunkLog log(chunks);
  const auto started = Steady::now();

  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const auto speech_from = log.since_start();
  ASSERT_TRUE(env::speak("hello world, this is a test"));
  const auto speech_to = log.since_start();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto wall = Steady::now() - started;
  stop_capture(**handle);

  std::size_t total = 0;
  for (const auto& e : log.entries()) total += e.samples;
  EXPECT_EQ(total, (*handle)->delivered_samples());
  const double seconds = static_cast<double>(total) / 16000.0;
  const double wall_seconds = std::chrono::duration<double>(wall).count();
  // A dropped block or a wrong rate shows as a large gap; the virtual source itself may fall a
  // little behind the wall clock when the machine is busy, so only that much is forgiven.
  EXPECT_GT(seconds, wall_seconds * 0.8)
      << "delivered " << seconds << " s of audio in " << wall_seconds << " s";
  EXPECT_LT(seconds, wall_seconds + 0.1)
      << "delivered " << seconds << " s of audio in " << wall_seconds << " s";

  const double before = log.max_level(std::chrono::milliseconds(100), speech_from);
  const double during = log.max_level(speech_from, speech_to + std::chrono::milliseconds(200));
  EXPECT_LT(before, 0.01);
  EXPECT_GT(during, 0.1) << "speech did not reach the capture";
}

TEST_F(PulseCapture, AMicrophoneThatDoesNotExistFallsBackToTheDefault) {
  auto chunks = make_channel<Chunk>();
  auto handle = start_capture(devices, "No Such Microphone", CaptureSources::kMicrophone, chunks);
  ASSERT_TRUE(handle.ok()) << handle.error();
  ChunkLog log(chunks);
  EXPECT_EQ(env::streams_on_source("virtmic"), 1);
  const auto from = log.since_start();
  ASSERT_TRUE(env::play_sine("micfeed", 0.5));
  const auto to = log.since_start();
  stop_capture(**handle);
  EXPECT_GT(log.max_level(from, to + std::chrono::milliseconds(200)), 0.5);
}

TEST_F(PulseCapture, AMicrophoneThatGoesAwayEndsTheRecordingLikeAStop) {
  const auto module = env::run(
      "pactl load-module module-remap-source source_name=brieflymic master=micfeed.monitor "
      "source_properties=device.description=BrieflyMic");
  ASSERT_TRUE(module.ok) << module.text;
  auto chunks = make_channel<Chunk>();
  auto handle = start_capture(devices, "BrieflyMic", CaptureSources::kMicrophone, chunks);
  if (!handle.ok()) env::run("pactl unload-module " + module.text);
  ASSERT_TRUE(handle.ok()) << handle.error();
  EXPECT_EQ(env::streams_on_source("brieflymic"), 1);
  EXPECT_EQ(env::streams_on_source("virtmic"), 0);
  auto drained = std::async(std::launch::async, [chunks] {
    std::size_t total = 0;
    while (auto chunk = chunks->receive()) total += chunk->size();
    return total;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  env::run("pactl unload-module " + module.text);
  // No stop: the stream ends by itself, with everything that was delivered.
  ASSERT_EQ(drained.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  const std::size_t total = drained.get();
  EXPECT_GT(total, 16000u / 10);
  EXPECT_EQ(total, (*handle)->delivered_samples());
  stop_capture(**handle);
}

// What the capture hears of a tone played on the output while the microphone stays silent.
double level_of_tone_on_output(const std::shared_ptr<platform::AudioDevices>& devices,
                               CaptureSources sources) {
  auto chunks = make_channel<Chunk>();
  auto handle = start_capture(devices, "", sources, chunks);
  EXPECT_TRUE(handle.ok()) << handle.error();
  if (!handle.ok()) return -1;
  ChunkLog log(chunks);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto from = log.since_start();
  play_tones(*devices, {440.0f, 440.0f, 440.0f, 440.0f});
  const auto to = log.since_start();
  stop_capture(**handle);
  return log.max_level(from, to);
}

TEST_F(PulseCapture, AMeetingCaptureMixesInWhatTheOutputPlays) {
  EXPECT_GT(level_of_tone_on_output(devices, CaptureSources::kMicrophoneAndSystem), 0.1);
  EXPECT_LT(level_of_tone_on_output(devices, CaptureSources::kMicrophone), 0.01)
      << "the microphone alone hears nothing";
}

TEST_F(PulseCapture, TwoMicrophoneTestsInARowLeaveOneCapture) {
  testing::EventRecorder events;
  Runtime runtime;
  AudioServices services{devices, events, runtime, system_clock()};
  RecordingSlot recording;
  MicTestSlot slot;
  ASSERT_TRUE(mic_test_start(services, recording, slot, "").ok());
  ASSERT_TRUE(mic_test_start(services, recording, slot, "VirtualMic").ok());
  EXPECT_EQ(env::streams_on_source("virtmic"), 1);
  ASSERT_TRUE(env::play_sine("micfeed", 0.4));
  ASSERT_TRUE(mic_test_stop(slot).ok());
  EXPECT_EQ(env::streams_on_source("virtmic"), 0);
  runtime.shutdown();

  const auto levels = events.payloads("mic-level");
  ASSERT_FALSE(levels.empty());
  double loudest = 0;
  for (const auto& level : levels) loudest = std::max(loudest, level.get<double>());
  EXPECT_GT(loudest, 0.5);
  // About one every 70 ms or more, over well under two seconds.
  EXPECT_LT(levels.size(), 30u);
}

TEST_F(PulseCapture, MutesTheOutputWhileDictatingAndLeavesAMutedOneMuted) {
  auto volume = platform::make_output_volume();
  audio::RecordingSlot recording;
  recording.set(audio::Recording{});
  {
    sysaudio::OutputMute mute(*volume);
    mute.mute_output_later(recording);
    EXPECT_EQ(env::sink_mute("speakers"), "yes");
    // A muted output records as silence: the loopback of a meeting would hear nothing now.
    mute.restore_output();
    EXPECT_EQ(env::sink_mute("speakers"), "no");
  }
  {
    env::set_sink_mute("speakers", true);
    sysaudio::OutputMute mute(*volume);
    mute.mute_output_later(recording);
    EXPECT_FALSE(mute.muted_by_us());
    mute.restore_output();
    EXPECT_EQ(env::sink_mute("speakers"), "yes");
  }
}

}  // namespace
}  // namespace murmelo::audio
