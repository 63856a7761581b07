// The capture thread against fake devices: device choice, start-up reports, the chunk stream and
// how it ends.
#include "audio/capture.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "fakes/fake_audio.h"
#include "support/fake_clock.h"

namespace murmelo::audio {
namespace {

using platform::SampleFormat;
using platform::StreamConfig;
using testing::eventually;
using testing::FakeAudioDevices;

// Two device formats used throughout: 16 kHz mono 16-bit integer and 48 kHz stereo 32-bit float.
// The counts asserted below are at 16,000 mono samples a second whichever format the device has.
const StreamConfig kMono16k{16000, 1, SampleFormat::kI16};
const StreamConfig kStereo48k{48000, 2, SampleFormat::kF32};

// Everything a capture sent, read after it ended.
Chunk drain(const ChunkChannel& chunks, std::vector<std::size_t>* sizes = nullptr) {
  // The loop ends at the first receive that yields nothing, which the tests rely on happening only
  // once the capture has closed the channel.
  Chunk all;
  while (auto chunk = chunks->receive()) {
    // Each chunk's length is kept so a caller can check chunk boundaries, for example that no
    // empty chunk was sent.
    if (sizes) sizes->push_back(chunk->size());
    all.insert(all.end(), chunk->begin(), chunk->end());
  }
  return all;
}

class CaptureTest : public ::testing::Test {
 protected:
  // A new channel is made on each call, so every case in a loop reads only its own capture's
  // chunks.
  Result<std::shared_ptr<CaptureHandle>> start(
      const std::string& name, CaptureSources sources = CaptureSources::kMicrophone) {
    chunks = make_channel<Chunk>();
    return start_capture(shared_devices, name, sources, chunks);
  }

  // The devices are held by shared_ptr because start_capture shares ownership with its thread, and
  // the slow-start test shows that thread keeping them alive; devices is a reference into the same
  // object, valid as long as the fixture is.
  std::shared_ptr<FakeAudioDevices> shared_devices = std::make_shared<FakeAudioDevices>();
  FakeAudioDevices& devices = *shared_devices;
  ChunkChannel chunks;
};

TEST_F(CaptureTest, ChoosesTheDeviceByExactNameAndFallsBackToTheDefault) {
  devices.add_microphone("Built-in", kMono16k, "builtin");
  devices.add_microphone("USB Mic", kStereo48k, "usb");
  devices.add_microphone("Twin", kMono16k, "twin-1");
  devices.add_microphone("Twin", kMono16k, "twin-2");
  // The default is the usb device, so every case whose name misses an exact match lands on "usb".
  devices.set_default_microphone(platform::AudioDevice{"usb", "USB Mic", false});
  // Each case gives a requested name, whether listing devices fails, and the id expected to run.
  // Trace: "built-in" differs only in case and "Built-in " has a trailing space, so both miss and
  // fall back to "usb". A failed listing sends even a valid name to the default.
  const struct {
    const char* name;
    bool listing_fails;
    const char* expected;
  } cases[] = {
      {"", false, "usb"},          {"Built-in", false, "builtin"},
      {"built-in", false, "usb"},  // case matters
      {"Built-in ", false, "usb"}, {"Gone Mic", false, "usb"},
      {"Twin", false, "twin-1"},  // the first of equal names
      {"Built-in", true, "usb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set on every pass, so each case's listing state does not depend on the case before it.
    devices.fail_listing(c.listing_fails);
    auto handle = start(c.name);
    ASSERT_TRUE(handle.ok()) << handle.error();
    // Exactly one input runs, and it is the chosen one.
    EXPECT_EQ(devices.running_input_ids(), std::vector<std::string>{c.expected});
    // Stopping before the next case frees the device; without it running_input_ids would list the
    // previous case's input too.
    stop_capture(**handle);
    EXPECT_EQ(devices.running_inputs(), 0);
  }
}

TEST_F(CaptureTest, ReportsWhyItCouldNotStart) {
  struct Case {
    const char* name;
    std::function<void(FakeAudioDevices&)> setup;
    const char* mic;
    const char* error;
  };
  // The sound system's refusal text is passed through word for word, and format errors name the
  // format that was rejected.
  const Case cases[] = {
      {"no device at all", [](FakeAudioDevices&) {}, "", "No microphone found."},
      {"named device missing and no default",
       [](FakeAudioDevices& d) {
         d.add_microphone("Only", kMono16k);
         d.set_default_microphone(std::nullopt);
       },
       "Other", "No microphone found."},
      {"8-bit device",
       [](FakeAudioDevices& d) {
         d.add_microphone("Old", {8000, 1, SampleFormat::kI8});
       },
       "", "Unsupported audio format I8"},
      {"64-bit float device",
       [](FakeAudioDevices& d) {
         d.add_microphone("Pro", {96000, 2, SampleFormat::kF64});
       },
       "Pro", "Unsupported audio format F64"},
      {"the sound system refuses the stream",
       [](FakeAudioDevices& d) {
         d.add_microphone("Busy", kMono16k);
         d.fail_open("Busy", "Device or resource busy (0x1234)");
       },
       "", "Device or resource busy (0x1234)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fake devices instead of the fixture's, so one case's setup cannot
    // leak into the next.
    auto shared_fresh = std::make_shared<FakeAudioDevices>();
    FakeAudioDevices& fresh = *shared_fresh;
    c.setup(fresh);
    auto chunks = make_channel<Chunk>();
    auto handle = start_capture(shared_fresh, c.mic, CaptureSources::kMicrophone, chunks);
    ASSERT_FALSE(handle.ok());
    EXPECT_EQ(handle.error(), c.error);
    // A failed start leaves no input running and closes the channel, so a consumer's receive
    // returns nothing instead of waiting.
    EXPECT_EQ(fresh.running_inputs(), 0);
    EXPECT_FALSE(chunks->receive().has_value()) << "the chunk stream is closed";
  }
}

TEST_F(CaptureTest, GivesUpAfterFiveSecondsOfSilenceFromTheThread) {
  auto slow = std::make_shared<FakeAudioDevices>();
  slow->add_microphone("Slow", kMono16k);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // The hook blocks the device open until release is fulfilled, holding the capture thread inside
  // its start-up.
  slow->on_open([released](const platform::AudioDevice&) { released.wait(); });

  testing::FakeClock clock;
  chunks = make_channel<Chunk>();
  // start_capture runs on another thread because it blocks while it waits for the capture thread
  // to report.
  auto result = std::async(std::launch::async, [&] {
    return start_capture(slow, "", CaptureSources::kMicrophone, chunks, clock);
  });
  // The clock is advanced only once start_capture is waiting on it; advancing earlier would move
  // time before the deadline exists.
  ASSERT_TRUE(eventually([&] { return clock.waiters() > 0; }));
  // At 4,999 ms it is still waiting, shown by the 30 ms real wait timing out; the next millisecond
  // reaches 5,000 and it returns the error.
  clock.advance(Millis(4999));
  EXPECT_EQ(result.wait_for(std::chrono::milliseconds(30)), std::future_status::timeout);
  clock.advance(Millis(1));
  auto handle = result.get();
  ASSERT_FALSE(handle.ok());
  EXPECT_EQ(handle.error(), "The microphone did not start.");
  EXPECT_TRUE(chunks->closed());

  // Whoever asked for the capture may be gone before the device comes up: the abandoned thread
  // keeps what it uses alive, opens the device late, lets go of it at once and ends.
  std::weak_ptr<FakeAudioDevices> watch = slow;
  // The test drops its own reference; the watch stays alive only because the blocked thread still
  // holds one.
  slow.reset();
  EXPECT_FALSE(watch.expired());
  // Releasing the open lets the thread finish; the devices are then freed once that thread lets
  // go.
  release.set_value();
  EXPECT_TRUE(eventually([&] { return watch.expired(); }));
}

TEST_F(CaptureTest, DeliversEverySampleAndCountsIt) {
  devices.add_microphone("Mic", kStereo48k);
  auto handle = start("");
  ASSERT_TRUE(handle.ok()) << handle.error();
  // 480 frames of 2 channels at 48 kHz is 10 ms, which comes out as 160 samples at 16 kHz mono, so
  // 50 blocks give 8,000.
  std::vector<float> block(480 * 2, 0.5f);  // 10 ms
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(devices.push("Mic", block));
    // Short real sleeps now and then let the capture thread take blocks in between pushes instead
    // of all at the end.
    if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once the loop has taken the blocks in, a stop still delivers them before the stream closes.
  ASSERT_TRUE(eventually([&] { return (*handle)->delivered_samples() == 50u * 160u; }));
  stop_capture(**handle);
  std::vector<std::size_t> sizes;
  const Chunk all = drain(chunks, &sizes);
  // The stop lost nothing: the chunk total matches both the 8,000 pushed and the handle's own
  // count.
  EXPECT_EQ(all.size(), 50u * 160u);
  EXPECT_EQ((*handle)->delivered_samples(), all.size());
  // The leading 0 is the one-sample delay described in the next test; by the last sample the
  // output is the quantized input.
  EXPECT_EQ(all.front(), 0);
  EXPECT_EQ(all.back(), quantize(0.5f));
  for (std::size_t size : sizes) EXPECT_GT(size, 0u) << "empty chunks are never sent";
  EXPECT_EQ(devices.running_inputs(), 0);
  // Stopping an already stopped capture must not fail or block.
  stop_capture(**handle);  // a second stop is harmless
}

TEST_F(CaptureTest, StopFlushesMicrophoneFirstThenSystemAudio) {
  devices.add_microphone("Mic", kMono16k);
  devices.set_output("Speakers", kMono16k, {48000, 2, SampleFormat::kF32});
  auto handle = start("", CaptureSources::kMicrophoneAndSystem);
  ASSERT_TRUE(handle.ok()) << handle.error();
  // Two inputs run: the microphone and the loopback of the output.
  ASSERT_EQ(devices.running_inputs(), 2);
  // Converted one sample late: the first sample of each source comes out as 0.
  ASSERT_TRUE(devices.push("Mic", std::vector<std::int16_t>(50, 1000)));
  ASSERT_TRUE(devices.push("Speakers", std::vector<std::int16_t>(100, 2000)));
  // Before the stop, only the 50 pairs have gone out. Each source's first sample is 0 and the
  // other 49 pairs mix, while the remaining 50 system samples wait for microphone samples. They
  // are below the hold limit, so only the stop releases them.
  ASSERT_TRUE(eventually([&] { return (*handle)->delivered_samples() == 50; }));
  stop_capture(**handle);

  const Sample mic = quantize(1000 / 32768.0f), system = quantize(2000 / 32768.0f);
  // Expected order: the 0 from the delayed first pair, then 49 mixed samples, then the 50 system
  // samples flushed at the stop, 100 in all.
  Chunk expected{0};
  expected.insert(expected.end(), 49, static_cast<Sample>(mic + system));
  expected.insert(expected.end(), 50, system);
  EXPECT_EQ(drain(chunks), expected);
  EXPECT_EQ((*handle)->delivered_samples(), 100u);
}

TEST_F(CaptureTest, MicrophoneAloneWhileSystemAudioIsSilentComesInBursts) {
  devices.add_microphone("Mic", kMono16k);
  devices.set_output("Speakers", kMono16k, kMono16k);
  auto handle = start("", CaptureSources::kMicrophoneAndSystem);
  ASSERT_TRUE(handle.ok()) << handle.error();
  // 6 × 640 = 3,840 microphone samples and none from the speakers, so every sample is unpaired.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(devices.push("Mic", std::vector<std::int16_t>(640, 5)));
  ASSERT_TRUE(eventually([&] { return (*handle)->delivered_samples() > 0; }));
  // The count jumps from 0 straight to 3,840. Up to 5 blocks make at most 3,200 samples, which is
  // within the hold limit, and the sixth block takes the total over it, so everything waiting goes
  // out together.
  EXPECT_EQ((*handle)->delivered_samples(), 3840u);
  ASSERT_TRUE(devices.push("Mic", std::vector<std::int16_t>(100, 5)));
  stop_capture(**handle);
  // The last 100 samples stay below the limit and come out only with the stop: 3,840 + 100 =
  // 3,940.
  EXPECT_EQ(drain(chunks).size(), 3940u);
}

TEST_F(CaptureTest, SystemAudioFailuresLeaveAMicrophoneOnlyCapture) {
  struct Case {
    const char* name;
    std::function<void(FakeAudioDevices&)> setup;
  };
  // Three ways the second source can fail; in each the start still succeeds with the microphone
  // alone.
  const Case cases[] = {
      {"no output device", [](FakeAudioDevices&) {}},
      {"loopback refused",
       [](FakeAudioDevices& d) {
         d.set_output("Speakers", kMono16k, kMono16k);
         d.fail_open("Speakers", "no loopback here");
       }},
      {"loopback in an unsupported format",
       [](FakeAudioDevices& d) {
         d.set_output("Speakers", {48000, 2, SampleFormat::kU8}, kMono16k);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto shared_fresh = std::make_shared<FakeAudioDevices>();
    FakeAudioDevices& fresh = *shared_fresh;
    fresh.add_microphone("Mic", kMono16k);
    c.setup(fresh);
    auto chunks = make_channel<Chunk>();
    auto handle = start_capture(shared_fresh, "", CaptureSources::kMicrophoneAndSystem, chunks);
    ASSERT_TRUE(handle.ok()) << handle.error();
    // Only the microphone runs, so a refused or unsupported loopback is not left open.
    EXPECT_EQ(fresh.running_input_ids(), std::vector<std::string>{"Mic"});
    // One source: nothing is held back waiting for a second one.
    ASSERT_TRUE(fresh.push("Mic", std::vector<std::int16_t>(10, 5)));
    // The 10 samples arrive at once, far below the hold limit, because with one source nothing
    // waits to be paired.
    auto chunk = chunks->receive();
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->size(), 10u);
    stop_capture(**handle);
  }
}

TEST_F(CaptureTest, LosingTheMicrophoneEndsTheStreamLikeAStop) {
  devices.add_microphone("Mic", kMono16k);
  auto handle = start("");
  ASSERT_TRUE(handle.ok()) << handle.error();
  ASSERT_TRUE(devices.push("Mic", std::vector<std::int16_t>(300, 7)));
  // lose makes the microphone disappear, as an unplugged device would.
  ASSERT_TRUE(devices.lose("Mic"));
  // No stop: the stream closes by itself once no source is left.
  EXPECT_EQ(drain(chunks).size(), 300u);
  // A stop after the capture has ended itself is still allowed and leaves no input running.
  stop_capture(**handle);
  EXPECT_EQ(devices.running_inputs(), 0);
}

TEST_F(CaptureTest, LosingOnlySystemAudioKeepsTheMicrophoneGoing) {
  devices.add_microphone("Mic", kMono16k);
  devices.set_output("Speakers", kMono16k, kMono16k);
  auto handle = start("", CaptureSources::kMicrophoneAndSystem);
  ASSERT_TRUE(handle.ok()) << handle.error();
  ASSERT_TRUE(devices.push("Speakers", std::vector<std::int16_t>(20, 3)));
  ASSERT_TRUE(devices.lose("Speakers"));
  // Of the 3,300 microphone samples, 20 pair with the system samples sent before the loss, and the
  // 3,280 left are over the 3,200 hold limit. The full count is therefore reached without a stop.
  ASSERT_TRUE(devices.push("Mic", std::vector<std::int16_t>(3300, 3)));
  ASSERT_TRUE(eventually([&] { return (*handle)->delivered_samples() == 3300; }));
  // The microphone is still running, so the stream stays open.
  EXPECT_FALSE(chunks->closed());
  stop_capture(**handle);
  EXPECT_EQ(drain(chunks).size(), 3300u);  // the 20 system samples were mixed in
}

TEST_F(CaptureTest, AConsumerThatGoesAwayEndsTheCaptureAndFreesTheDevice) {
  devices.add_microphone("Mic", kMono16k);
  auto handle = start("");
  ASSERT_TRUE(handle.ok()) << handle.error();
  // Closing from the consumer's side is enough for the capture to end and release its device, with
  // no stop call.
  chunks->close();
  EXPECT_TRUE(eventually([&] { return devices.running_inputs() == 0; }));
  stop_capture(**handle);
}

TEST_F(CaptureTest, DroppingTheHandleStopsTheCapture) {
  devices.add_microphone("Mic", kMono16k);
  {
    auto handle = start("");
    ASSERT_TRUE(handle.ok()) << handle.error();
    ASSERT_TRUE(devices.push("Mic", std::vector<std::int16_t>(10, 7)));
    ASSERT_TRUE(eventually([&] { return (*handle)->delivered_samples() == 10; }));
  }
  EXPECT_EQ(devices.running_inputs(), 0);
  EXPECT_EQ(drain(chunks).size(), 10u);
}

}  // namespace
}  // namespace murmelo::audio
