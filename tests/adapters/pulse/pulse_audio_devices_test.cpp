// The PulseAudio adapter against the test desktop's server: which devices it shows, the formats
// it reports, streams in both directions, devices that go away, and the mute flag.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <sstream>
#include <thread>

#include "audio/pulse_test_env.h"
#include "platform/audio_devices.h"
#include "platform/output_volume.h"
#include "support/fake_clock.h"

namespace murmelo::platform {
namespace {

namespace env = testing::pulse_env;
using testing::eventually;

// The rate and channels pactl reports for a source, e.g. "s16le 2ch 44100Hz".
struct Spec {
  std::string format;
  unsigned channels = 0;
  unsigned rate = 0;
};

// Runs "pactl list short sources", splits each line on whitespace into six fields and returns the
// rate, channels and format of the first row whose name matches. The expectations below come from
// the server itself rather than from fixed numbers.
Spec source_spec(const std::string& name) {
  std::istringstream lines(env::run("pactl list short sources").text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string index, source, driver, format, channels, rate;
    // For a row ending in "s16le 2ch 44100Hz", channels reads "2ch" and rate "44100Hz"; std::stoul
    // stops at the first non-digit, giving 2 and 44100.
    fields >> index >> source >> driver >> format >> channels >> rate;
    if (source == name)
      return {format, static_cast<unsigned>(std::stoul(channels)),
              static_cast<unsigned>(std::stoul(rate))};
  }
  // No matching row gives an empty format and zero channels and rate, so a caller's format
  // assertion fails instead of the test crashing.
  return {};
}

TEST(PulseUnreachable, EveryQueryFailsQuietly) {
  // A socket path that does not exist: each query has to fail without throwing.
  auto devices = make_audio_devices("unix:/nonexistent/murmelo-test/native");
  auto list = devices->capture_devices();
  ASSERT_FALSE(list.ok());
  // rfind at position 0 matches only at the start, so this checks that the error begins with that
  // text.
  EXPECT_EQ(list.error().rfind("The sound server cannot be reached (", 0), 0u) << list.error();
  EXPECT_FALSE(devices->default_capture_device());
  EXPECT_FALSE(devices->default_output_device());
  auto volume = make_output_volume("unix:/nonexistent/murmelo-test/native");
  // Without a server, is_muted reports false while set_muted reports a failure.
  EXPECT_FALSE(volume->is_muted());
  EXPECT_FALSE(volume->set_muted(true).ok());
}

class PulseDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    MURMELO_REQUIRE_SOUND_SERVER();
    // Each test starts with the default output unmuted and a fresh adapter, so the mute test finds
    // a known state.
    env::set_sink_mute("speakers", false);
    devices = make_audio_devices();
  }
  void TearDown() override {
    // Undoes any mute a test left behind, even when it failed midway after muting.
    if (env::ready()) env::set_sink_mute("speakers", false);
  }

  std::shared_ptr<AudioDevices> devices;
};

TEST_F(PulseDevices, CaptureDevicesAreSourcesWithoutMonitorsInServerOrder) {
  // A second microphone appears after the first in the server's order.
  const auto module = env::run(
      "pactl load-module module-remap-source source_name=secondmic master=micfeed.monitor "
      "source_properties=device.description=SecondMic");
  // module.text holds the loaded module's index, which is used to unload it again.
  ASSERT_TRUE(module.ok) << module.text;
  auto list = devices->capture_devices();
  // Unloading comes before the assertions, so a failing assertion never leaves the extra source
  // loaded.
  env::run("pactl unload-module " + module.text);
  ASSERT_TRUE(list.ok()) << list.error();
  // Exactly two entries: micfeed.monitor and speakers.monitor are sources too, but monitors are
  // left out.
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], (AudioDevice{"virtmic", "VirtualMic", false}));
  EXPECT_EQ((*list)[1], (AudioDevice{"secondmic", "SecondMic", false}));
  EXPECT_EQ(devices->default_capture_device(), (AudioDevice{"virtmic", "VirtualMic", false}));
  EXPECT_EQ(devices->default_output_device(), (AudioDevice{"speakers", "Speakers", true}));
}

TEST_F(PulseDevices, ReportsEachDeviceInItsOwnFormat) {
  const Spec mic = source_spec("virtmic");
  const Spec monitor = source_spec("speakers.monitor");
  ASSERT_EQ(mic.format, "s16le");
  auto input = devices->input_config(*devices->default_capture_device());
  ASSERT_TRUE(input.ok()) << input.error();
  EXPECT_EQ(*input,
            (StreamConfig{mic.rate, static_cast<std::uint16_t>(mic.channels), SampleFormat::kI16}));
  // The loopback of an output records in the output's own format; tones play in float.
  const auto output = *devices->default_output_device();
  // Asking for an output's input config means recording its monitor, so it is compared with
  // speakers.monitor's spec.
  auto loopback = devices->input_config(output);
  ASSERT_TRUE(loopback.ok()) << loopback.error();
  EXPECT_EQ(loopback->sample_rate, monitor.rate);
  EXPECT_EQ(loopback->channels, monitor.channels);
  // Playback always asks for kF32, whatever format the monitor records in.
  auto playback = devices->output_config(output);
  ASSERT_TRUE(playback.ok()) << playback.error();
  EXPECT_EQ(*playback, (StreamConfig{monitor.rate, static_cast<std::uint16_t>(monitor.channels),
                                     SampleFormat::kF32}));
}

// Each case loads a mono 22050 Hz null sink in one sample format and checks that its monitor's
// config maps to the matching enum value.
TEST_F(PulseDevices, ReportsFormatsTheCaptureCannotRead) {
  const struct {
    const char* format;
    SampleFormat expected;
  } cases[] = {{"u8", SampleFormat::kU8},
               {"float32le", SampleFormat::kF32},
               {"s32le", SampleFormat::kI32},
               {"s24le", SampleFormat::kI24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const auto module = env::run(std::string("pactl load-module module-null-sink sink_name=oddsink "
                                             "rate=22050 channels=1 format=") +
                                 c.format);
    ASSERT_TRUE(module.ok) << module.text;
    // The third field is true, as for speakers above, so the config is read from oddsink's
    // monitor.
    auto config = devices->input_config(AudioDevice{"oddsink", "oddsink", true});
    env::run("pactl unload-module " + module.text);
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(*config, (StreamConfig{22050, 1, c.expected}));
  }
}

// Samples delivered by an input stream in the device's own format, counted on the loop thread.
struct Counter {
  // Atomic because the callbacks run on the loop thread while the test thread reads the counts.
  std::atomic<std::size_t> samples{0};
  std::atomic<std::size_t> calls{0};
  std::atomic<bool> lost{false};
};

// The lambdas hold copies of the shared_ptr, so counter.use_count() shows whether the adapter
// still holds the callbacks.
InputCallbacks counting(const std::shared_ptr<Counter>& counter) {
  InputCallbacks callbacks;
  callbacks.data = [counter](const void* data, std::size_t samples) {
    EXPECT_NE(data, nullptr);
    counter->samples += samples;
    ++counter->calls;
  };
  callbacks.lost = [counter] { counter->lost = true; };
  return callbacks;
}

TEST_F(PulseDevices, InputStreamsDeliverTheDeviceRateFromTheStart) {
  for (const auto& device :
       {*devices->default_capture_device(), *devices->default_output_device()}) {
    SCOPED_TRACE(device.id);
    auto config = devices->input_config(device);
    ASSERT_TRUE(config.ok()) << config.error();
    auto counter = std::make_shared<Counter>();
    // Elapsed time is measured from just before opening, so it includes any startup delay.
    const auto opened = std::chrono::steady_clock::now();
    auto stream = devices->open_input(device, *config, counting(counter));
    ASSERT_TRUE(stream.ok()) << stream.error();
    // The first audio comes at once, not after a long first buffer.
    ASSERT_TRUE(eventually([&] { return counter->samples > 0; }, Millis(500)));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    stream->reset();
    // Expected samples are elapsed seconds times rate times channels; e.g. 1.05 s at 44100 Hz
    // stereo gives 92610, allowing about 7409 either way.
    const double expected = seconds * config->sample_rate * config->channels;
    EXPECT_NEAR(static_cast<double>(counter->samples.load()), expected, expected * 0.08);
    // Over 20 deliveries in about a second means fragments of roughly 50 ms or less.
    EXPECT_GT(counter->calls.load(), 20u) << "small fragments, about 20 ms each";
    // After reset, the test's own pointer is the only one left.
    EXPECT_EQ(counter.use_count(), 1) << "releasing the stream drops its callbacks";
    EXPECT_FALSE(counter->lost);
  }
}

TEST_F(PulseDevices, ADeviceThatDisappearsEndsItsStream) {
  const auto module = env::run(
      "pactl load-module module-remap-source source_name=brieflymic master=micfeed.monitor "
      "source_properties=device.description=BrieflyMic");
  ASSERT_TRUE(module.ok) << module.text;
  const AudioDevice device{"brieflymic", "BrieflyMic", false};
  auto config = devices->input_config(device);
  ASSERT_TRUE(config.ok()) << config.error();
  auto counter = std::make_shared<Counter>();
  auto stream = devices->open_input(device, *config, counting(counter));
  ASSERT_TRUE(stream.ok()) << stream.error();
  ASSERT_TRUE(eventually([&] { return counter->samples > 0; }));

  // Removing the source while the stream is running should trigger the lost callback.
  env::run("pactl unload-module " + module.text);
  EXPECT_TRUE(eventually([&] { return counter->lost.load(); }));
  EXPECT_TRUE(eventually([&] { return counter.use_count() == 1; }))
      << "the adapter lets go of the callbacks of a lost stream";
  stream->reset();  // releasing a lost stream is fine
}

TEST_F(PulseDevices, OpeningADeviceThatIsGoneFails) {
  auto stream = devices->open_input(AudioDevice{"nosuchmic", "Nope", false},
                                    StreamConfig{44100, 2, SampleFormat::kI16}, {});
  ASSERT_FALSE(stream.ok());
  EXPECT_FALSE(stream.error().empty());
}

TEST_F(PulseDevices, OutputStreamsAskForWholeFloatFrames) {
  const auto output = *devices->default_output_device();
  auto config = devices->output_config(output);
  ASSERT_TRUE(config.ok()) << config.error();
  auto asked = std::make_shared<std::atomic<std::size_t>>(0);
  auto uneven = std::make_shared<std::atomic<bool>>(false);
  const unsigned channels = config->channels;
  auto stream = devices->open_output(output, *config, [=](float* out, std::size_t samples) {
    // Every request must be whole frames; with two channels, 960 samples passes and 961 sets the
    // flag.
    if (samples % channels != 0) *uneven = true;
    // Writes silence so that nothing is heard while the stream runs.
    std::memset(out, 0, samples * sizeof(float));
    *asked += samples;
  });
  ASSERT_TRUE(stream.ok()) << stream.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stream->reset();
  // Half a second played, plus what the server buffers ahead.
  EXPECT_GT(asked->load(), config->sample_rate * channels / 4);
  EXPECT_FALSE(*uneven);
}

TEST_F(PulseDevices, MuteFlagOfTheDefaultOutput) {
  auto volume = make_output_volume();
  EXPECT_EQ(volume->is_muted(), false);
  ASSERT_TRUE(volume->set_muted(true).ok());
  EXPECT_EQ(env::sink_mute("speakers"), "yes");
  EXPECT_EQ(volume->is_muted(), true);
  ASSERT_TRUE(volume->set_muted(false).ok());
  EXPECT_EQ(env::sink_mute("speakers"), "no");
  // micfeed is another sink and must keep its mute state.
  EXPECT_EQ(env::sink_mute("micfeed"), "no") << "only the default output";
}

}  // namespace
}  // namespace murmelo::platform
