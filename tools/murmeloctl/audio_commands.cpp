// murmeloctl microphones, record and tone, and the doctor check of the sound server: the program's
// own capture, conversion and tones, from a terminal.

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "audio/capture.h"
#include "audio/recording_file.h"
#include "audio/tones.h"
#include "backend/app_state.h"
#include "base/path_text.h"
#include "ctl.h"
#include "doctor.h"
#include "platform/audio_devices.h"
#include "platform/output_volume.h"
#include "store/file_io.h"

namespace murmelo::ctl {
namespace {

// Prints one device name per line, and fails the command if the devices cannot be listed.
int microphones(Context& context) {
  if (!context.args().empty()) return failed(context, "microphones takes no arguments");
  auto devices = platform::make_audio_devices();
  auto list = devices->capture_devices();
  if (!list.ok()) return failed(context, list.error());
  for (const auto& device : *list) context.out() << device.name << '\n';
  return 0;
}

// The `mic` setting of the data folder; the default device when there is none.
std::string configured_mic(Context& context) {
  auto state = context.state();
  if (!state.ok()) return {};
  // Reads only the `mic` field through the settings' `with` accessor; an empty name selects the
  // default device.
  return (*state)->settings.with([](const store::Settings& s) { return s.mic; });
}

Status write_wav(const std::filesystem::path& path, const std::vector<std::int16_t>& samples) {
  // Each 16-bit sample takes two bytes, and the data length must fit in the WAV header's 32-bit
  // size field together with the header.
  const std::uint64_t bytes = samples.size() * 2;
  if (bytes > 0xffffffffull - audio::kWavHeaderBytes) return fail("The recording is too long.");
  const std::vector<std::uint8_t> header = audio::wav_header(static_cast<std::uint32_t>(bytes));
  std::string data(header.begin(), header.end());
  data.reserve(data.size() + bytes);
  for (const std::int16_t sample : samples) {
    // The sample is written little-endian as its two's-complement bits: -2 becomes 0xfffe, which
    // is written as the bytes fe ff.
    const auto value = static_cast<std::uint16_t>(sample);
    data.push_back(static_cast<char>(value & 0xff));
    data.push_back(static_cast<char>(value >> 8));
  }
  if (!store::write_whole_file(path, data).ok()) {
    return fail("Could not write " + path_utf8(path) + ".");
  }
  return {};
}

// The level is scaled to 30 cells and rounded: 0.5 gives 15 '#' characters followed by 15 spaces.
std::string meter(double level) {
  const int filled = static_cast<int>(std::lround(level * 30));
  return "[" + std::string(filled, '#') + std::string(30 - filled, ' ') + "]";
}

int record(Context& context) {
  std::string mic;
  bool mic_given = false;
  bool system_audio = false;
  std::vector<std::string> positional;
  const auto& args = context.args();
  // Options and positional arguments may be mixed. --mic always takes the next argument as the
  // name, even if it starts with "--".
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--mic") {
      if (i + 1 == args.size()) return failed(context, "record: --mic needs a name");
      mic = args[++i];
      mic_given = true;
    } else if (args[i] == "--system-audio") {
      system_audio = true;
    } else if (args[i].starts_with("--")) {
      return failed(context, "record: unknown option " + args[i]);
    } else {
      positional.push_back(args[i]);
    }
  }
  if (positional.size() != 2) {
    return failed(context, "usage: record [--mic NAME] [--system-audio] SECONDS FILE");
  }
  double seconds = 0;
  const std::string& text = positional[0];
  // The whole text must parse as a number, so "10s" is rejected. NaN fails the `> 0` test, and the
  // upper limit is 86400 seconds.
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size() || !(seconds > 0) ||
      seconds > 24 * 3600) {
    return failed(context, "record: SECONDS must be a positive number");
  }
  // Without --mic, the microphone chosen in the settings is used.
  if (!mic_given) mic = configured_mic(context);

  auto devices = platform::make_audio_devices();
  auto chunks = make_channel<audio::Chunk>();
  auto handle = audio::start_capture(devices, mic,
                                     system_audio ? audio::CaptureSources::kMicrophoneAndSystem
                                                  : audio::CaptureSources::kMicrophone,
                                     chunks);
  if (!handle.ok()) return failed(context, handle.error());

  std::vector<std::int16_t> samples;
  // Only the reader thread appends to `samples` until join, so the main thread reads it only after
  // joining. The loop ends when receive yields nothing after stop_capture.
  std::thread reader([&] {
    audio::LevelMeter level(system_clock());
    while (auto chunk = chunks->receive()) {
      samples.insert(samples.end(), chunk->begin(), chunk->end());
      // measure does not return a level for every chunk. The leading "\r" redraws the meter on the
      // same line.
      if (auto value = level.measure(*chunk)) {
        context.out() << "\rlevel " << meter(*value) << std::flush;
      }
    }
  });
  // The capture length is measured by this sleep, not by counting samples.
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  audio::stop_capture(**handle);
  reader.join();
  context.out() << '\n';

  const std::string& file = positional[1];
  if (auto written = write_wav(path_from_utf8(file), samples); !written.ok())
    return failed(context, written.error());
  // The duration assumes 16 kHz mono, as printed: 32000 samples give 2 s.
  context.out() << "wrote " << samples.size() << " samples (" << samples.size() / 16000.0
                << " s, 16 kHz mono) to " << file << '\n';
  return 0;
}

int tone(Context& context) {
  const auto& args = context.args();
  // Exactly one argument is allowed, and it must be one of the three tone names.
  if (args.size() != 1 || (args[0] != "start" && args[0] != "stop" && args[0] != "cancel")) {
    return failed(context, "usage: tone start|stop|cancel");
  }
  auto devices = platform::make_audio_devices();
  const auto output = devices->default_output_device();
  if (!output) return failed(context, "There is no output device.");
  // The output configuration is read only so that a device which cannot be configured fails the
  // command before anything plays.
  const auto config = devices->output_config(*output);
  if (!config.ok()) return failed(context, config.error());
  // Played here rather than on a detached thread, which would not outlive the command.
  audio::play_tones(*devices, audio::tone_notes(args[0]));
  context.out() << "played \"" << args[0] << "\" on " << output->name << '\n';
  return 0;
}

// The checks run in order and the first one that fails is reported: capture list, default input,
// default output, then the chosen microphone.
CheckOutcome sound_server(Context& context) {
  auto devices = platform::make_audio_devices();
  auto list = devices->capture_devices();
  if (!list.ok()) {
    return CheckOutcome::problem(list.error(),
                                 "Start the sound server (PulseAudio, or PipeWire with its "
                                 "PulseAudio service), or point PULSE_SERVER at it.");
  }
  const auto input = devices->default_capture_device();
  if (!input) {
    return CheckOutcome::problem("There is no default input device.",
                                 "Connect a microphone or choose a default input.");
  }
  const auto output = devices->default_output_device();
  if (!output) {
    return CheckOutcome::problem("There is no default output device.",
                                 "Without one there are no tones, no muting and no system audio "
                                 "in meetings.");
  }
  const std::string mic = configured_mic(context);
  // The setting must match a listed device name exactly. Otherwise the check reports that the
  // default input is used instead.
  if (!mic.empty() && std::none_of(list->begin(), list->end(),
                                   [&](const auto& device) { return device.name == mic; })) {
    return CheckOutcome::problem("The chosen microphone \"" + mic +
                                     "\" is not connected; the default input \"" + input->name +
                                     "\" is used instead.",
                                 "Connect it, or choose another microphone in Settings.");
  }
  return CheckOutcome::passed("input " + input->name + ", output " + output->name +
                              ", microphone " + (mic.empty() ? "default" : mic));
}

// Registers the three audio commands with their usage texts, and the sound server check under the
// number 40.
const Registrar microphones_command{"microphones", "microphones", microphones};
const Registrar record_command{"record", "record [--mic NAME] [--system-audio] SECONDS FILE",
                               record};
const Registrar tone_command{"tone", "tone start|stop|cancel", tone};
const DoctorRegistrar sound_check{40, "sound server", sound_server};

}  // namespace
}  // namespace murmelo::ctl
