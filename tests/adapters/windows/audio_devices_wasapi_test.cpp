// The WASAPI adapter under wine, whose audio driver plays and records through the test desktop's
// PulseAudio server: the endpoints it shows, the formats it reports, streams in both directions,
// and devices that go away.
#include "adapters/windows/audio_devices_wasapi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <thread>
#include <vector>

#include "adapters/windows/audio_endpoints.h"
#include "adapters/windows/linux_command.h"
#include "adapters/windows/under_wine.h"
#include "platform/audio_devices.h"
#include "support/fake_clock.h"

namespace murmelo::platform {
namespace {

using testing::eventually;
using testing::run_linux;

// A sub-format of WAVE_FORMAT_EXTENSIBLE: a plain format tag in the first field of a fixed GUID.
GUID tag_guid(WORD tag) {
  return GUID{tag, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
}

WAVEFORMATEXTENSIBLE extensible(WORD tag, WORD bits, WORD valid_bits, DWORD rate, WORD channels) {
  WAVEFORMATEXTENSIBLE format{};
  format.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  format.Format.nChannels = channels;
  format.Format.nSamplesPerSec = rate;
  format.Format.wBitsPerSample = bits;
  format.Format.nBlockAlign = static_cast<WORD>(bits / 8 * channels);
  format.Format.nAvgBytesPerSec = format.Format.nBlockAlign * rate;
  format.Format.cbSize = sizeof(WAVEFORMATEXTENSIBLE) - sizeof(WAVEFORMATEX);
  format.Samples.wValidBitsPerSample = valid_bits;
  format.dwChannelMask = channels == 2 ? 0x3 : 0x4;
  format.SubFormat = tag_guid(tag);
  return format;
}

TEST(WasapiWaveFormats, TellTheSampleFormatBySubFormatAndValidBits) {
  const struct {
    const char* name;
    WAVEFORMATEXTENSIBLE format;
    std::optional<SampleFormat> expected;
  } cases[] = {
      {"float32", extensible(WAVE_FORMAT_IEEE_FLOAT, 32, 32, 48000, 2), SampleFormat::kF32},
      {"float64", extensible(WAVE_FORMAT_IEEE_FLOAT, 64, 64, 48000, 2), SampleFormat::kF64},
      {"pcm16", extensible(WAVE_FORMAT_PCM, 16, 16, 44100, 1), SampleFormat::kI16},
      {"pcm24", extensible(WAVE_FORMAT_PCM, 24, 24, 44100, 2), SampleFormat::kI24},
      {"pcm24in32", extensible(WAVE_FORMAT_PCM, 32, 24, 96000, 2), SampleFormat::kI24In32},
      {"pcm32", extensible(WAVE_FORMAT_PCM, 32, 32, 96000, 2), SampleFormat::kI32},
      {"pcm8", extensible(WAVE_FORMAT_PCM, 8, 8, 8000, 1), SampleFormat::kU8},
      {"alaw", extensible(WAVE_FORMAT_ALAW, 8, 8, 8000, 1), SampleFormat::kALaw},
      {"mp3", extensible(0x0055, 16, 16, 44100, 2), std::nullopt},
      {"pcm20", extensible(WAVE_FORMAT_PCM, 20, 20, 44100, 2), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = windows::stream_config_of(c.format.Format);
    ASSERT_EQ(config.ok(), c.expected.has_value());
    if (!config.ok()) {
      EXPECT_EQ(config.error().rfind("Unsupported audio format", 0), 0u) << config.error();
      continue;
    }
    EXPECT_EQ(*config, (StreamConfig{c.format.Format.nSamplesPerSec, c.format.Format.nChannels,
                                     *c.expected}));
  }
  // The plain tags, without the extensible part.
  WAVEFORMATEX plain{WAVE_FORMAT_IEEE_FLOAT, 2, 44100, 44100 * 8, 8, 32, 0};
  EXPECT_EQ(windows::stream_config_of(plain).value(), (StreamConfig{44100, 2, SampleFormat::kF32}));
  plain = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};
  EXPECT_EQ(windows::stream_config_of(plain).value(), (StreamConfig{16000, 1, SampleFormat::kI16}));
}

TEST(WasapiWaveFormats, TheFormatForAConfigurationDescribesIt) {
  const auto mix = extensible(WAVE_FORMAT_IEEE_FLOAT, 32, 32, 48000, 2);
  for (const StreamConfig config :
       {StreamConfig{48000, 2, SampleFormat::kF32}, StreamConfig{16000, 1, SampleFormat::kI16},
        StreamConfig{44100, 2, SampleFormat::kI32},
        StreamConfig{96000, 2, SampleFormat::kI24In32}}) {
    SCOPED_TRACE(std::string(sample_format_name(config.format)) + " " +
                 std::to_string(config.channels));
    auto format = windows::wave_format_for(config, mix.Format);
    ASSERT_TRUE(format.ok()) << format.error();
    EXPECT_EQ(windows::stream_config_of(format->Format).value(), config);
    EXPECT_EQ(format->Format.nBlockAlign, sample_format_size(config.format) * config.channels);
    // Speaker positions come from the mix format only where they fit.
    EXPECT_EQ(format->dwChannelMask, config.channels == 2 ? mix.dwChannelMask : 0u);
  }
  EXPECT_FALSE(windows::wave_format_for({48000, 2, SampleFormat::kU16}, mix.Format).ok());
}

// What an input stream delivered, as numbers between -1 and 1, with the calls counted.
struct Recording {
  explicit Recording(StreamConfig stream_config) : config(stream_config) {}

  InputCallbacks callbacks(const std::shared_ptr<Recording>& self) {
    InputCallbacks result;
    result.data = [self](const void* data, std::size_t samples) {
      EXPECT_NE(data, nullptr);
      EXPECT_EQ(samples % self->config.channels, 0u) << "whole frames";
      std::lock_guard lock(self->mutex);
      for (std::size_t i = 0; i < samples; ++i) self->samples.push_back(self->value(data, i));
      ++self->calls;
    };
    result.lost = [self] { self->lost = true; };
    return result;
  }

  double value(const void* data, std::size_t i) const {
    switch (config.format) {
      case SampleFormat::kF32:
        return static_cast<const float*>(data)[i];
      case SampleFormat::kI16:
        return static_cast<const std::int16_t*>(data)[i] / 32768.0;
      case SampleFormat::kI32:
        return static_cast<const std::int32_t*>(data)[i] / 2147483648.0;
      default:
        ADD_FAILURE() << "a format the capture does not deliver";
        return 0;
    }
  }

  std::size_t count() {
    std::lock_guard lock(mutex);
    return samples.size();
  }

  // The loudest sample of the first channel, and the frequency of the loud part, by its upward
  // zero crossings.
  // The peak of the first channel, and the frequency of what it heard: the sample rate over the
  // median time between rising zero crossings (placed between samples), so that the gaps a loaded
  // machine can leave in wine's playback do not read as a lower pitch.
  std::pair<double, double> level_and_frequency() {
    std::lock_guard lock(mutex);
    std::vector<double> first;
    for (std::size_t i = 0; i < samples.size(); i += config.channels) first.push_back(samples[i]);
    double peak = 0;
    for (double v : first) peak = std::max(peak, std::fabs(v));
    if (peak == 0) return {0, 0};
    std::vector<double> rising;
    for (std::size_t i = 1; i < first.size(); ++i) {
      if (first[i - 1] < 0 && first[i] >= 0) {
        rising.push_back(static_cast<double>(i - 1) + -first[i - 1] / (first[i] - first[i - 1]));
      }
    }
    if (rising.size() < 3) return {peak, 0};
    std::vector<double> periods;
    for (std::size_t i = 1; i < rising.size(); ++i) periods.push_back(rising[i] - rising[i - 1]);
    std::nth_element(periods.begin(), periods.begin() + periods.size() / 2, periods.end());
    return {peak, config.sample_rate / periods[periods.size() / 2]};
  }

  const StreamConfig config;
  std::mutex mutex;
  std::vector<double> samples;
  std::atomic<std::size_t> calls{0};
  std::atomic<bool> lost{false};
};

// A sine wave for an output stream, keeping its phase between calls.
OutputFill sine(double hz, double volume, StreamConfig config,
                const std::shared_ptr<std::atomic<std::size_t>>& asked) {
  auto phase = std::make_shared<double>(0);
  return [=](float* out, std::size_t samples) {
    EXPECT_EQ(samples % config.channels, 0u) << "whole frames";
    for (std::size_t i = 0; i < samples; i += config.channels) {
      const float value = static_cast<float>(volume * std::sin(*phase));
      *phase += 2 * std::numbers::pi * hz / config.sample_rate;
      for (std::size_t c = 0; c < config.channels; ++c) out[i + c] = value;
    }
    *asked += samples;
  };
}

// The active endpoint of this name, asked of the system directly: the interface lists capture
// devices only, and the tests want named render endpoints too.
std::optional<AudioDevice> endpoint_named(const std::string& name, bool output) {
  windows::ComScope com;
  auto enumerator = windows::device_enumerator();
  if (!enumerator.ok()) return std::nullopt;
  windows::ComPtr<IMMDeviceCollection> collection;
  UINT count = 0;
  if (FAILED((*enumerator)
                 ->EnumAudioEndpoints(output ? eRender : eCapture, DEVICE_STATE_ACTIVE,
                                      collection.GetAddressOf())) ||
      FAILED(collection->GetCount(&count))) {
    return std::nullopt;
  }
  for (UINT i = 0; i < count; ++i) {
    windows::ComPtr<IMMDevice> device;
    if (SUCCEEDED(collection->Item(i, device.GetAddressOf())) &&
        windows::friendly_name(*device.Get()) == name) {
      return AudioDevice{windows::device_id(*device.Get()), name, output};
    }
  }
  return std::nullopt;
}

// The numbers pactl prints for a module it loaded.
std::string load_module(const std::string& arguments) {
  const auto loaded = run_linux("pactl load-module " + arguments);
  EXPECT_TRUE(loaded.ok) << loaded.text;
  std::string index = loaded.text;
  while (!index.empty() && (index.back() == '\n' || index.back() == ' ')) index.pop_back();
  return loaded.ok ? index : std::string();
}

void unload_module(const std::string& index) {
  if (!index.empty()) run_linux("pactl unload-module " + index);
}

// Wine's driver lists the devices it finds when the process starts: a device a test adds is seen
// by a new process only. Such tests load the device, then run their second half (a disabled test,
// which ctest leaves alone) in a new copy of this program, which tells through a file that it ran.
constexpr const char* kStartedFile = "MURMELO_TEST_STARTED_FILE";

void report_started() {
  if (const char* path = std::getenv(kStartedFile)) std::ofstream(path) << "started";
}

bool passes_in_new_process(const std::string& test) {
  wchar_t program[MAX_PATH];
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  char folder[MAX_PATH];
  GetTempPathA(MAX_PATH, folder);
  const std::string started =
      std::string(folder) + "wasapi-started-" + std::to_string(GetCurrentProcessId());
  DeleteFileA(started.c_str());
  SetEnvironmentVariableA(kStartedFile, started.c_str());
  std::wstring command = L"\"" + std::wstring(program) +
                         L"\" --gtest_also_run_disabled_tests --gtest_filter=" +
                         std::wstring(test.begin(), test.end());
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "could not start the test's second half";
    return false;
  }
  WaitForSingleObject(process.hProcess, 120'000);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  const bool ran = GetFileAttributesA(started.c_str()) != INVALID_FILE_ATTRIBUTES;
  DeleteFileA(started.c_str());
  EXPECT_TRUE(ran) << test << " did not run";
  return ran && code == 0;
}

class WasapiDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    MURMELO_REQUIRE_LINUX_SOUND_SERVER();
    devices = make_audio_devices();
    ASSERT_TRUE(devices);
  }

  // Records `device` in its own configuration while `act` runs, then for `after` more.
  std::shared_ptr<Recording> record_while(const AudioDevice& device,
                                          const std::function<void(Recording&)>& act,
                                          std::chrono::milliseconds after) {
    auto config = devices->input_config(device);
    EXPECT_TRUE(config.ok()) << config.error();
    if (!config.ok()) return nullptr;
    auto recording = std::make_shared<Recording>(*config);
    auto stream = devices->open_input(device, *config, recording->callbacks(recording));
    EXPECT_TRUE(stream.ok()) << stream.error();
    if (!stream.ok()) return nullptr;
    act(*recording);
    std::this_thread::sleep_for(after);
    stream->reset();
    return recording;
  }

  std::shared_ptr<AudioDevices> devices;
};

TEST_F(WasapiDevices, ListsCaptureEndpointsByNameAndTheDefaults) {
  auto list = devices->capture_devices();
  ASSERT_TRUE(list.ok()) << list.error();
  const auto named = [&](const std::string& name) {
    return std::count_if(list->begin(), list->end(),
                         [&](const AudioDevice& d) { return d.name == name; });
  };
  EXPECT_EQ(named("VirtualMic"), 1) << "the microphone, by its description";
  EXPECT_EQ(named("Speakers") + named("MicFeed"), 0) << "no render endpoints";
  for (const auto& device : *list) {
    EXPECT_FALSE(device.output);
    EXPECT_FALSE(device.id.empty());
    EXPECT_EQ(std::count(list->begin(), list->end(), device), 1);
  }
  const auto mic = endpoint_named("VirtualMic", false);
  ASSERT_TRUE(mic);
  EXPECT_EQ(std::count(list->begin(), list->end(), *mic), 1) << "the same id as the system's";

  // Wine's driver names its defaults "PulseAudio": endpoints of its own that follow the server's
  // default source and sink. The recording tests below show what they lead to.
  const auto capture = devices->default_capture_device();
  const auto output = devices->default_output_device();
  ASSERT_TRUE(capture);
  ASSERT_TRUE(output);
  EXPECT_FALSE(capture->output);
  EXPECT_TRUE(output->output);
  EXPECT_NE(capture->id, output->id);
  EXPECT_FALSE(capture->name.empty());
  EXPECT_FALSE(output->name.empty());
}

TEST_F(WasapiDevices, ReportsEachEndpointsMixFormat) {
  // Wine mixes in float at the PulseAudio device's own rate and channels: s16le, 2 channels,
  // 44100 Hz for every device of the test desktop.
  const auto output = devices->default_output_device();
  const auto mic = devices->default_capture_device();
  ASSERT_TRUE(output && mic);
  const StreamConfig expected{44100, 2, SampleFormat::kF32};
  EXPECT_EQ(devices->input_config(*mic).value(), expected);
  EXPECT_EQ(devices->input_config(*output).value(), expected) << "what a loopback records";
  EXPECT_EQ(devices->output_config(*output).value(), expected) << "what a tone plays";

  // A device of another rate and channel count, seen by a new process (see below).
  const std::string module = load_module(
      "module-null-sink sink_name=oddsink sink_properties=device.description=OddSink "
      "format=s16le rate=22050 channels=1");
  ASSERT_FALSE(module.empty());
  const bool passed = passes_in_new_process("WasapiNewDevice.DISABLED_OddSinkMixesAtItsOwnRate");
  unload_module(module);
  EXPECT_TRUE(passed);
}

TEST(WasapiNewDevice, DISABLED_OddSinkMixesAtItsOwnRate) {
  report_started();
  auto devices = make_audio_devices();
  const auto sink = endpoint_named("OddSink", true);
  ASSERT_TRUE(sink);
  const StreamConfig expected{22050, 1, SampleFormat::kF32};
  EXPECT_EQ(devices->input_config(*sink).value(), expected);
  EXPECT_EQ(devices->output_config(*sink).value(), expected);
}

TEST_F(WasapiDevices, TheDefaultMicrophoneRecordsWhatIsPlayedIntoIt) {
  const auto mic = devices->default_capture_device();
  ASSERT_TRUE(mic);
  auto recording = record_while(
      *mic,
      [&](Recording& started) {
        // The first audio comes at once, not after a long first buffer.
        EXPECT_TRUE(eventually([&] { return started.count() > 0; }, Millis(500)));
        EXPECT_TRUE(run_linux("sox -V1 -n -r 48000 -c 2 -b 16 -e signed-integer -t wav - synth 1 "
                              "sine 440 vol 0.5 | paplay -d micfeed")
                        .ok);
      },
      std::chrono::milliseconds(300));
  ASSERT_TRUE(recording);
  const auto [level, frequency] = recording->level_and_frequency();
  EXPECT_NEAR(level, 0.5, 0.1);
  EXPECT_NEAR(frequency, 440, 10);
  EXPECT_GT(recording->calls.load(), 20u) << "small packets, about 20 ms each";
  EXPECT_EQ(recording.use_count(), 1) << "releasing the stream drops its callbacks";
  EXPECT_FALSE(recording->lost);
}

TEST_F(WasapiDevices, AToneIsPlayedInFloatAtTheMixRate) {
  // Played into MicFeed, recorded from VirtualMic, both through the adapter.
  const auto feed = endpoint_named("MicFeed", true);
  const auto mic = endpoint_named("VirtualMic", false);
  ASSERT_TRUE(feed && mic);
  auto config = devices->output_config(*feed);
  ASSERT_TRUE(config.ok()) << config.error();
  auto asked = std::make_shared<std::atomic<std::size_t>>(0);
  std::unique_ptr<AudioStream> tone;
  auto recording = record_while(
      *mic,
      [&](Recording&) {
        auto stream = devices->open_output(*feed, *config, sine(660, 0.4, *config, asked));
        ASSERT_TRUE(stream.ok()) << stream.error();
        tone = std::move(*stream);
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        tone.reset();
      },
      std::chrono::milliseconds(300));
  ASSERT_TRUE(recording);
  const auto [level, frequency] = recording->level_and_frequency();
  EXPECT_NEAR(level, 0.4, 0.1);
  EXPECT_NEAR(frequency, 660, 10);
  // It kept asking while it played (how much depends on how busy the machine is: not timed here).
  EXPECT_GT(asked->load(), config->sample_rate * config->channels / 4);
  const std::size_t after_release = asked->load();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(asked->load(), after_release) << "a released stream asks for nothing more";
}

TEST_F(WasapiDevices, LoopbackOfTheDefaultOutputRecordsWhatItPlays) {
  const auto output = devices->default_output_device();
  ASSERT_TRUE(output);
  auto config = devices->input_config(*output);
  ASSERT_TRUE(config.ok()) << config.error();
  auto recording = std::make_shared<Recording>(*config);
  auto loopback = devices->open_input(*output, *config, recording->callbacks(recording));
  if (!loopback.ok() && testing::under_wine()) {
    // Wine 8's audio drivers refuse a loopback stream on a render endpoint
    // (AUDCLNT_E_WRONG_ENDPOINT_TYPE from GetService).
    GTEST_SKIP() << "wine has no loopback capture: " << loopback.error();
  }
  ASSERT_TRUE(loopback.ok()) << loopback.error();
  // Time runs even while nothing plays.
  ASSERT_TRUE(eventually([&] { return recording->count() > 0; }, Millis(1000)));
  auto play_config = devices->output_config(*output);
  ASSERT_TRUE(play_config.ok()) << play_config.error();
  auto asked = std::make_shared<std::atomic<std::size_t>>(0);
  auto tone = devices->open_output(*output, *play_config, sine(330, 0.3, *play_config, asked));
  ASSERT_TRUE(tone.ok()) << tone.error();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  tone->reset();
  loopback->reset();
  const auto [level, frequency] = recording->level_and_frequency();
  EXPECT_NEAR(level, 0.3, 0.1);
  EXPECT_NEAR(frequency, 330, 10);
  EXPECT_EQ(recording.use_count(), 1);
}

TEST_F(WasapiDevices, ADeviceThatDisappearsEndsItsStream) {
  const std::string module = load_module(
      "module-remap-source source_name=brieflymic master=micfeed.monitor "
      "source_properties=device.description=BrieflyMic");
  ASSERT_FALSE(module.empty());
  SetEnvironmentVariableA("MURMELO_TEST_MODULE", module.c_str());
  const bool passed =
      passes_in_new_process("WasapiNewDevice.DISABLED_ADeviceThatDisappearsEndsItsStream");
  unload_module(module);  // when the test did not get as far
  EXPECT_TRUE(passed);
}

TEST(WasapiNewDevice, DISABLED_ADeviceThatDisappearsEndsItsStream) {
  report_started();
  const char* module = std::getenv("MURMELO_TEST_MODULE");
  ASSERT_NE(module, nullptr);
  auto devices = make_audio_devices();
  const auto device = endpoint_named("BrieflyMic", false);
  ASSERT_TRUE(device);
  auto config = devices->input_config(*device);
  ASSERT_TRUE(config.ok()) << config.error();
  auto recording = std::make_shared<Recording>(*config);
  auto stream = devices->open_input(*device, *config, recording->callbacks(recording));
  ASSERT_TRUE(stream.ok()) << stream.error();

  unload_module(module);
  EXPECT_TRUE(eventually([&] { return recording->lost.load(); }));
  EXPECT_TRUE(eventually([&] { return recording.use_count() == 1; }))
      << "the adapter lets go of the callbacks of a lost stream";
  stream->reset();  // releasing a lost stream is fine
}

TEST_F(WasapiDevices, OpeningWhatCannotBeOpenedFails) {
  const auto mic = devices->default_capture_device();
  ASSERT_TRUE(mic);
  const struct {
    const char* name;
    AudioDevice device;
    StreamConfig config;
  } cases[] = {
      {"no such device",
       AudioDevice{"{0.0.1.00000000}.{00000000-0000-0000-0000-000000000000}", "Nope", false},
       StreamConfig{44100, 2, SampleFormat::kF32}},
      {"a format the capture does not deliver", *mic, StreamConfig{44100, 2, SampleFormat::kU16}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto recording = std::make_shared<Recording>(c.config);
    auto stream = devices->open_input(c.device, c.config, recording->callbacks(recording));
    ASSERT_FALSE(stream.ok());
    EXPECT_FALSE(stream.error().empty());
    EXPECT_EQ(recording.use_count(), 1) << "a stream that did not open keeps no callbacks";
  }
  auto tone = devices->open_output(*devices->default_output_device(),
                                   StreamConfig{44100, 2, SampleFormat::kI16}, {});
  EXPECT_FALSE(tone.ok());
}

}  // namespace
}  // namespace murmelo::platform
